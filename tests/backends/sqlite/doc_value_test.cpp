/*
 * Checks a typed document value: its tagged JSON form, its text form and the looser equality that
 * queries use. Good values go through EncodeTaggedJson and back through DecodeTaggedJson, while
 * bad text goes to the decoder alone. The cases share no state and need no order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/doc_value.h"

namespace bookar {
namespace {

TEST(DocValueTest, TaggedJsonRoundTripsEveryType) {
  const DocValue values[] = {
      nullptr, true, false, 0, -1, std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(), 0.0, 2.0, 0.1, -1e300,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      "", "text with \"quotes\" and \xC3\xA9", DocArray{}, DocMap{},
      DocMap{{"a", DocArray{1, 1.0, "1", DocMap{{"deep", nullptr}}}}}};
  for (const auto& v : values) {
    TaskResult<DocValue> back = DecodeTaggedJson(EncodeTaggedJson(v));
    ASSERT_TRUE(back) << back.ErrorText();
    EXPECT_EQ(back.Value(), v) << EncodeTaggedJson(v);
    // The tag has to keep 2.0 a double: written as a bare 2 it could come back as an integer.
    EXPECT_EQ(back.Value().GetType(), v.GetType());
  }
  // NaN never equals itself, so the loop's EXPECT_EQ would fail even on a right round trip.
  TaskResult<DocValue> nan = DecodeTaggedJson(EncodeTaggedJson(std::nan("")));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(nan.Value().IsDouble() && std::isnan(*nan.Value().Double()));
}

TEST(DocValueTest, MalformedTaggedJsonIsRejected) {
  // 18446744073709551615 is 2^64-1, too large for a signed 64-bit integer. The last text has its
  // bad value one level down, inside an array.
  const char* bad[] = {"", "5", "[\"i\",1.5]", "[\"i\",18446744073709551615]", "[\"x\",1]",
                       "[\"m\",{\"k\":3}]", "[\"s\"]", "[\"n\",1]", "{", "[\"a\",[[\"b\",\"no\"]]]"};
  for (const char* text : bad) {
    TaskResult<DocValue> v = DecodeTaggedJson(text);
    EXPECT_TRUE(v.IsFaulted()) << text;
    EXPECT_FALSE(v.ErrorText().empty());
  }
}

// Stored values come from any client: deep nesting is an error, not a
// stack overflow.
TEST(DocValueTest, NestingIsLimited) {
  // Even levels open a map and odd ones an array, closed again from the inside out: nested(2) is
  // ["m",{"k":["a",[["n"]]]}].
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += i % 2 ? "[\"a\",[" : "[\"m\",{\"k\":";
    text += "[\"n\"]";
    for (int i = levels - 1; i >= 0; --i) text += i % 2 ? "]]" : "}]";
    return text;
  };
  TaskResult<DocValue> v = DecodeTaggedJson(nested(100));
  EXPECT_TRUE(v) << v.ErrorText();
  for (int levels : {101, 20000}) {
    v = DecodeTaggedJson(nested(levels));
    EXPECT_FALSE(v) << levels;
    EXPECT_NE(v.ErrorText().find("nested more than 100 deep"), std::string::npos) << v.ErrorText();
  }
}

TEST(DocValueTest, TextFormAndQueryEquality) {
  EXPECT_EQ(ToText(DocValue(40)), "40");
  EXPECT_EQ(ToText(DocValue(0.5)), "0.5");
  EXPECT_EQ(ToText(DocValue(2.0)), "2");
  EXPECT_EQ(ToText(DocValue(true)), "True");
  EXPECT_EQ(ToText(DocValue("Mia")), "Mia");
  EXPECT_EQ(ToText(DocValue()), "");
  EXPECT_EQ(ToText(DocValue(DocMap{{"a", DocArray{1, "x"}}})), "{\"a\":[1,\"x\"]}");

  EXPECT_NE(DocValue(5), DocValue(5.0));
  EXPECT_TRUE(QueryEquals(DocValue(5), DocValue(5.0)));
  EXPECT_FALSE(QueryEquals(DocValue(5), DocValue(5.5)));
  EXPECT_FALSE(QueryEquals(DocValue(5), DocValue("5")));
  EXPECT_FALSE(QueryEquals(DocValue(1), DocValue(true)));
  // The integer is 2^63-1 and the double 2^63. Turned into a double, the integer would round up to
  // 2^63 and seem equal.
  EXPECT_FALSE(QueryEquals(DocValue(std::numeric_limits<std::int64_t>::max()), DocValue(9223372036854775808.0)));
}

}  // namespace
}  // namespace bookar
