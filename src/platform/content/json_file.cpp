/*
 * Parses JSON text or a file into a document and, on failure, says where the trouble is: by line
 * and column for broken syntax, by JSON path for a value that is refused. The file reader fetches
 * the text within a size limit and passes it to the text reader, which turns a failed parse into a
 * LoadError. The parse itself feeds library events to a builder that tracks the open containers.
 */
#include "platform/content/json_file.h"

#include <filesystem>

namespace bookar {

using nlohmann::json;

namespace {

// Builds the document as the library's own parser would, and knows where it
// is, so a value it refuses is reported by its JSON path.
class DomBuilder final : public json::json_sax_t {
 public:
  explicit DomBuilder(json& root) : root_(root) {}

  bool null() override { return Put(nullptr); }
  bool boolean(bool v) override { return Put(v); }
  bool number_integer(json::number_integer_t v) override { return Put(v); }
  bool number_unsigned(json::number_unsigned_t v) override { return Put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) override { return Put(v); }
  bool string(json::string_t& v) override { return Put(std::move(v)); }
  bool binary(json::binary_t& v) override { return Put(json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return Open(json::object()); }
  bool start_array(std::size_t) override { return Open(json::array()); }
  // Opening the object pushed an empty key, which is replaced here. It stays until the next key,
  // because both storing the value and reporting a path need it.
  bool key(json::string_t& k) override {
    keys_.back() = k;
    return true;
  }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  // A number that is too large is still well-formed JSON, so its path is the useful place to name.
  // Other failures have only a text position, which the caller turns into line and column.
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
    if (e.id == 406) {  // number overflow
      where = Path();
      reason = "the number " + token + " is too large";
      return false;
    }
    position_ = position;
    std::string what = e.what();
    auto cut = what.find("syntax error");
    reason = "not valid JSON (" + (cut == std::string::npos ? what : what.substr(cut)) + ")";
    syntax = true;
    return false;
  }

  std::string where, reason;
  bool syntax = false;
  std::size_t position_ = 0;

 private:
  // The path of the value being read: the open containers and, in the
  // innermost one, the key or index it goes to.
  std::string Path() const {
    // For {"a": [[7], [1e999]]} the outer array already holds 2 elements, so the open one is 2 - 1
    // = 1. The inner array is still empty, giving 0, and the path is "/a/1/0".
    std::string p;
    for (std::size_t i = 0; i < stack_.size(); ++i) {
      // Outer containers already hold the one being read; the innermost does not yet.
      std::size_t n = stack_[i]->size() - (i + 1 < stack_.size() ? 1 : 0);
      p += "/" + (stack_[i]->is_array() ? std::to_string(n) : keys_[i]);
    }
    return p;
  }
  // Returns the stored value's address, which Open keeps on the stack. Those addresses stay valid
  // because only the innermost container grows, and its finished elements are no longer on the
  // stack. A repeated key overwrites the earlier value.
  json* Place(json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json* top = stack_.back();
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    json& slot = (*top)[keys_.back()];
    slot = std::move(v);
    return &slot;
  }
  bool Put(json&& v) {
    Place(std::move(v));
    return true;
  }
  bool Open(json&& container) {
    // Checked before the container is stored, so the stack never exceeds the limit. The outermost
    // container counts as the first level.
    if (stack_.size() >= kMaxJsonDepth) {
      where = Path();
      reason = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    stack_.push_back(Place(std::move(container)));
    keys_.emplace_back();
    return true;
  }
  bool Close() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }

  json& root_;
  // Grows and shrinks together with keys_, which has one entry per open container; the entry of an
  // array stays empty.
  std::vector<json*> stack_;
  std::vector<std::string> keys_;
};

}  // namespace

// Parses into a local document and moves it out only on success, so a failure leaves the caller's
// value unchanged.
bool ParseJsonText(const std::string& text, json& out, std::string& where, std::string& reason) {
  json doc;
  DomBuilder b(doc);
  bool ok = false;
  try {
    ok = json::sax_parse(text, &b);
  } catch (const std::exception& e) {  // the library's own limits (e.g. memory)
    where.clear();
    reason = std::string("not readable as JSON (") + e.what() + ")";
    return false;
  }
  if (ok) {
    out = std::move(doc);
    return true;
  }
  if (b.syntax) {
    std::size_t at = std::min<std::size_t>(b.position_ > 0 ? b.position_ - 1 : 0, text.size());
    int line = 1, col = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    where = "line " + std::to_string(line) + ", column " + std::to_string(col);
  } else {
    where = b.where;
  }
  reason = b.reason.empty() ? "not valid JSON" : b.reason;
  return false;
}

bool ReadJsonFile(const std::string& file, json& out, std::vector<LoadError>& errors, const std::string& shownName,
                  std::size_t maxBytes) {
  std::string shown = shownName.empty() ? std::filesystem::path(file).filename().string() : shownName;
  if (shown.empty()) shown = file;  // "dir/" has no file name: name the path as given
  TaskResult<std::string> text = ReadRegularFile(file, maxBytes);
  if (!text) {
    errors.push_back({shown, "", "cannot open the file: " + text.ErrorText()});
    return false;
  }
  return ReadJsonText(text.Value(), shown, out, errors);
}

bool ReadJsonText(const std::string& text, const std::string& shown, json& out, std::vector<LoadError>& errors) {
  std::string where, reason;
  if (ParseJsonText(text, out, where, reason)) return true;
  errors.push_back({shown, where, reason});
  return false;
}

}  // namespace bookar
