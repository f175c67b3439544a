// Sign-in, the app's registration and the child list on the real store.
#include "accounts_fixture.h"

namespace bookar::testing {
namespace {

class LoginTest : public AccountsTest {};

TEST_F(LoginTest, InitializeMakesOneSecondaryInstance) {
  // The second call finds the connection in place and asks the provider for nothing.
  DatabaseManager::Initialize();
  DatabaseManager::Initialize();
  EXPECT_EQ(provider->creates, 1);
  EXPECT_EQ(provider->lastName, "Secondary");
  EXPECT_TRUE(DatabaseManager::db && DatabaseManager::auth);
}

// The checks stop at the first failure: empty e-mail, e-mail form, then password length. The last
// row's password is seven two-byte characters, 14 bytes, and still too short, so length is not
// counted in bytes.
TEST_F(LoginTest, ValidationTextsInTheirOrder) {
  LoadMenu();
  struct Case { const char* email; const char* password; const char* shown; };
  for (Case c : {Case{"", "1234567", kEnterEmailText},          // the password is not examined
                 Case{"nobody", "12345678", kVerifyEmailText},
                 Case{"a.b", "1234567", kShortPasswordText},     // a dot alone passes the e-mail check
                 Case{"a@b", "", kShortPasswordText},
                 Case{"a@b", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", kShortPasswordText}}) {  // 7 units
    Login().emailIF->text = c.email;
    Login().pwordIF->text = c.password;
    Login().LoginParent();
    EXPECT_EQ(ErrorLabel(), c.shown) << c.email << " / " << c.password;
  }
  // None of the rows above got as far as the submit step.
  EXPECT_EQ(log.Count("before submit"), 0);
  Login().emailIF->text = "a@b";
  // Eight characters is the shortest password accepted; the rows above show seven refused.
  Login().pwordIF->text = "12345678";
  Login().LoginParent();
  EXPECT_EQ(ErrorLabel(), "");  // the label is hidden when a sign-in starts
  EXPECT_TRUE(log.Contains("before submit"));
  EXPECT_EQ(Login().pwordIF->text, "");  // the password is not kept on screen
}

TEST_F(LoginTest, TheTwoRecognisedSignInErrors) {
  CreateParent(kEmail, "password1");
  LoadMenu();
  struct Case { const char* email; const char* password; const char* shown; };
  for (Case c : {Case{"stranger@example.com", "password1", kNoAccountText},
                 Case{kEmail, "wrong-password", kWrongPasswordShownText}}) {
    Login().emailIF->text = c.email;
    Login().pwordIF->text = c.password;
    Login().LoginParent();
    // The answer comes in a later frame. Each row waits for its own text, so the text left by the
    // row before cannot end the wait.
    ASSERT_TRUE(RunUntil([&] { return ErrorLabel() == c.shown; })) << c.email << ": " << ErrorLabel();
    EXPECT_TRUE(log.Contains("faulted"));
  }
  EXPECT_FALSE(ParentData::parent);
}

TEST_F(LoginTest, RegistersTheAppOnlyWhereItIsMissing) {
  std::string uid = CreateParent(kEmail, "password1");
  LoadMenu();
  SignIn();
  auto apps = Docs("Apps");
  ASSERT_EQ(apps.size(), 1u);  // none existed: one is made
  EXPECT_EQ(apps[0].ToMap(), (DocMap{{kApp, "owned"}, {"ParentId", uid}}));
  // CreateParent goes through auth and not through the counting store, so this one write is the
  // registration.
  EXPECT_EQ(store->writes["Apps"], 1);
}

TEST_F(LoginTest, ExistingAppsDocumentsAreUpdatedOnlyWithoutTheApp) {
  std::string uid = CreateParent(kEmail, "password1");
  // What counts is that the field is there, not its value: trial is kept. a2 lacks the field and
  // gets it merged in beside OtherBook, which makes the single write counted below.
  AddDoc("Apps", {{"ParentId", uid}, {kApp, "trial"}}, "a1");
  AddDoc("Apps", {{"ParentId", uid}, {"OtherBook", "owned"}}, "a2");
  LoadMenu();
  SignIn();
  auto apps = Docs("Apps");
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].ToMap(), (DocMap{{"ParentId", uid}, {kApp, "trial"}}));  // left alone
  EXPECT_EQ(apps[1].ToMap(), (DocMap{{"OtherBook", "owned"}, {"ParentId", uid}, {kApp, "owned"}}));
  EXPECT_EQ(store->writes["Apps"], 1);
}

TEST_F(LoginTest, FirstChildBecomesTheDefaultAndSlotsLimitTheList) {
  ParentWithChildren(5);
  // Another parent's child, so the list must hold five entries and not six.
  AddDoc("ChildInfo", {{"ParentId", "someone-else"}, {"ChildNick", "Other"}});
  LoadMenu(4);
  ASSERT_TRUE(Login().loginBtn->activeSelf());
  SignIn();
  EXPECT_EQ(ParentData::children.size(), 5u);
  // Five children meet four slots: the fifth stays in children but has no slot to appear in.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Slot(i).activeSelf());
    EXPECT_EQ(Slot(i).GetComponent<ChildBox>()->childNickTxt->text, "Kid" + std::to_string(i + 1));
  }
  // Nothing was remembered, so the first child is chosen and stored for the next run.
  EXPECT_EQ(prefs->GetString(kLastSelectedChildKey), "c1");
  EXPECT_EQ(ParentData::childDocumentId, "c1");
  EXPECT_EQ(Login().selectedChild.get(), &Slot(0));
  EXPECT_EQ(Slot(0).GetComponent<ChildBox>()->bgImage->color, kChildBoxSelectedColor);
  EXPECT_EQ(Slot(1).GetComponent<ChildBox>()->bgImage->color, kChildBoxBaseColor);
  EXPECT_FALSE(Login().loginPanel->activeSelf());
  EXPECT_TRUE(Login().childPanel->activeSelf());
  EXPECT_FALSE(Login().loginBtn->activeSelf());
  EXPECT_TRUE(Login().childSelectBtn->activeSelf());
  EXPECT_FALSE(Login().loadingBlocker->activeSelf());
  EXPECT_TRUE(ParentData::RecordsLoaded());
}

TEST_F(LoginTest, SelectingAnotherChildLoadsItsRecordsBehindTheBlocker) {
  ParentWithChildren(2);
  prefs->SetString(kLastSelectedChildKey, "c2");  // remembered from an earlier run
  LoadMenu();
  SignIn();
  // The remembered child wins over the first in the list.
  EXPECT_EQ(ParentData::childDocumentId, "c2");
  EXPECT_EQ(prefs->GetString(kLastSelectedChildKey), "c2");

  Slot(1).GetComponent<ChildBox>()->SelectChild();  // already selected: nothing happens
  EXPECT_FALSE(Login().loadingBlocker->activeSelf());

  Slot(0).GetComponent<ChildBox>()->SelectChild();
  // No frame has been stepped since the selection: the blocker goes up and the old records stop
  // counting as loaded at once, inside SelectChild.
  EXPECT_TRUE(Login().loadingBlocker->activeSelf());
  EXPECT_FALSE(ParentData::RecordsLoaded());
  ASSERT_TRUE(RunUntil([] { return ParentData::RecordsLoaded(); }));
  EXPECT_FALSE(Login().loadingBlocker->activeSelf());
  EXPECT_EQ(ParentData::childDocumentId, "c1");
  EXPECT_EQ(prefs->GetString(kLastSelectedChildKey), "c1");
  EXPECT_EQ(Slot(1).GetComponent<ChildBox>()->bgImage->color, kChildBoxBaseColor);
}

TEST_F(LoginTest, ARememberedSignInNeedsNoTyping) {
  ParentWithChildren(1);
  LoadMenu();
  SignIn();
  // A later run: fresh state, same store; the session is remembered.
  ParentData::ResetState();
  // Drops the static connection so that LoadMenu has to connect again; the backend object stays,
  // and with it the remembered session.
  DatabaseManager::Shutdown();
  LoadMenu();
  // Set by the time LoadMenu returns, without SignIn; the child's records may need further frames.
  EXPECT_TRUE(ParentData::parent);
  EXPECT_FALSE(Login().loginBtn->activeSelf());
  EXPECT_TRUE(ParentData::loginDone);
  ASSERT_TRUE(RunUntil([] { return ParentData::RecordsLoaded(); }));
  EXPECT_EQ(ParentData::childDocumentId, "c1");
}

}  // namespace
}  // namespace bookar::testing
