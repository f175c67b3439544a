/*
 * Signs the parent in and leads from the account to a selected child whose progress is loaded.
 * OnStart or LoginParent puts the user in ParentData, then two independent queries run: one
 * registers the app, the other fills the child list and calls PopulateChildList. There the slot of
 * the remembered child selects itself through LoginManager::instance, ahead of the progress load.
 * Query callbacks can outlive the screen, so they hold it through a Ref and still write shared
 * results to ParentData. LoginDone ends both the start and a child switch, told apart by
 * switchingChild.
 */
#include "accounts/login_manager.h"

#include "accounts/database_manager.h"
#include "accounts/parent_data.h"
#include "accounts/progress_manager.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/services/locate.h"

namespace bookar {

namespace {

// Length as the password rule counts it: UTF-16 code units.
std::size_t Utf16Length(const std::string& s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the UTF-8 sequence; a stray continuation byte counts as a
    // single unit.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is counted byte by byte, which keeps i within the
    // string.
    if (i + len > s.size()) len = 1;
    // Four-byte characters need a surrogate pair: an emoji counts 2, while a two-byte "é" counts
    // 1.
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

// Empty text means that no child is remembered, and is also the answer without a Preferences
// service.
std::string RememberedChild() {
  Preferences* prefs = Service<Preferences>();
  return prefs ? prefs->GetString(kLastSelectedChildKey) : std::string();
}

void RememberChild(const std::string& childDocId) {
  if (Preferences* prefs = Service<Preferences>()) {
    prefs->SetString(kLastSelectedChildKey, childDocId);
    prefs->Save();
  } else {
    Log::Warning("No stored preferences: the selected child is not remembered.");
  }
}

}  // namespace

void LoginManager::ResetState() {
  instance.reset();
  lastAppName_.clear();
}

void LoginManager::OnCreate() {
  instance = this;
  lastAppName_ = appName;
  // ParentData outlives the screen, so one created again after sign-in shows the child button at
  // once.
  ShowSignedIn(ParentData::auth && ParentData::parent);
}

void LoginManager::ShowSignedIn(bool signedIn) {
  SetActiveIfSet(loginBtn, !signedIn);
  SetActiveIfSet(childSelectBtn, signedIn);
}

void LoginManager::OnStart() {
  // A later login screen in the same run keeps the connection, the user and the child list already
  // in ParentData.
  if (ParentData::loginDone) return;
  DatabaseManager::Initialize();
  ParentData::db = DatabaseManager::db;
  ParentData::auth = DatabaseManager::auth;
  CheckForExistingUser();
  // Does not wait for the queries just started: the login blocker goes while the lists may still
  // be loading.
  LoginDone();
}

void LoginManager::CheckForExistingUser() {
  ParentData::parent = ParentData::auth ? ParentData::auth->CurrentUser() : std::nullopt;
  if (ParentData::parent) {
    ShowSignedIn(true);
    RetrieveAppList();
    RetrieveChildrenNicknames();
  } else {
    ShowSignedIn(false);
  }
}

void LoginManager::LoginDone() {
  if (switchingChild) {
    FinishedSwitchingChild();
  } else {
    ParentData::loginDone = true;
    SetActiveIfSet(loginBlocker, false);
  }
}

void LoginManager::FinishedSwitchingChild() { SetActiveIfSet(loadingBlocker, false); }

void LoginManager::ProgressLoadFailed() {
  DisplayErrorPopup("Progress", kProgressNotLoadedText);
  // Without this the parent would stay behind the blocker after a failed load.
  LoginDone();
}

void LoginManager::DisplayErrorPopup(const std::string& header, const std::string& message) {
  (void)header;  // the screen has one line: only the message is shown
  if (Text* t = errorMessage.get()) {
    t->text = message;
    t->gameObject().SetActive(true);
  }
}

void LoginManager::LoginParent() {
  Log::Info("login started");
  if (Text* t = errorMessage.get()) t->gameObject().SetActive(false);
  // Both fields are copied before the password field is cleared below; the request uses these
  // copies.
  std::string email = emailIF ? emailIF->text : std::string();
  std::string password = pwordIF ? pwordIF->text : std::string();
  bool signedIn = ParentData::parent.has_value();
  if (!signedIn) {
    if (email.empty()) return DisplayErrorPopup("Login", kEnterEmailText);
    // Refused only when both characters are missing: "anna" stops here, "anna@home" goes on to the
    // account service.
    if (email.find('@') == std::string::npos && email.find('.') == std::string::npos)
      return DisplayErrorPopup("Login", kVerifyEmailText);
    // Eight UTF-16 units are enough, so four emoji pass and seven letters do not.
    if (Utf16Length(password) <= 7) return DisplayErrorPopup("Login", kShortPasswordText);
  }
  Log::Info("before submit");
  // The typed password is not kept in the screen once it has been handed over.
  if (InputField* f = pwordIF.get()) f->text.clear();
  Ref<LoginManager> self(this);
  auto done = [self](const TaskResult<AuthUser>& r) {
    Log::Info("submitted");
    if (r.IsCanceled()) {
      Log::Info("cancelled");
      return;
    }
    if (r.IsFaulted()) {
      Log::Info("faulted");
      if (LoginManager* m = self.get()) m->LoginFailed(r.ErrorText());
      return;
    }
    // Stored even when the screen is gone, so the sign-in itself is not lost; only the follow-up
    // queries are skipped.
    ParentData::parent = r.Value();
    if (LoginManager* m = self.get()) m->LoginSuccess();
  };
  if (!ParentData::auth) {
    // A missing service takes the same failure path as a refused sign-in.
    done(TaskResult<AuthUser>::Failure("The account service is not available."));
    return;
  }
  ParentData::auth->SignInWithEmailAndPassword(std::move(email), std::move(password), done);
}

void LoginManager::LoginFailed(const std::string& errorText) {
  Log::Info(errorText);
  // Looks for the known reasons anywhere in the service's text; other reasons go to the log only.
  if (errorText.find(kNoSuchUserText) != std::string::npos)
    DisplayErrorPopup("Login", kNoAccountText);
  else if (errorText.find(kWrongPasswordText) != std::string::npos)
    DisplayErrorPopup("Login", kWrongPasswordShownText);
}

void LoginManager::LoginSuccess() {
  Log::Info("login success");
  RetrieveAppList();
  RetrieveChildrenNicknames();
}

void LoginManager::RetrieveAppList() {
  if (!ParentData::parent || !ParentData::db) return;
  std::string userId = ParentData::parent->userId;
  std::string app = appName;
  // Held weakly so that a waiting callback does not keep the store open after
  // DatabaseManager::Shutdown, which relies on the last owner letting go.
  std::weak_ptr<DocumentStore> store = ParentData::db;
  Ref<LoginManager> self(this);
  ParentData::db->Collection("Apps").WhereEqualTo("ParentId", userId).GetSnapshot(
      [self, userId, app, store](const TaskResult<QuerySnapshot>& r) {
        if (!r.IsSucceeded()) {
          Log::Warning(Cat("The parent's apps could not be read: ",
                           r.IsCanceled() ? std::string("cancelled") : r.ErrorText()));
          return;
        }
        // The registration is written with or without the screen, which is why the callback
        // carries its own copies of the user id and app name.
        auto regist = [&](const DocumentRef& ref, DocMap fields) {
          if (LoginManager* m = self.get())
            m->RegisterNewApp(ref, std::move(fields));
          else
            ref.SetMerge(std::move(fields));
        };
        // Existing documents get the app's field only if they lack it. A parent with none gets a
        // new document that includes ParentId, the field this query searches by.
        if (!r.Value().Empty()) {
          for (const DocumentSnapshot& d : r.Value().Documents())
            if (!d.ContainsField(app)) regist(d.Reference(), DocMap{{app, "owned"}});
        } else if (auto s = store.lock()) {
          regist(s->Collection("Apps").Document(), DocMap{{app, "owned"}, {"ParentId", userId}});
        }
      });
}

void LoginManager::RegisterNewApp(const DocumentRef& appRef, DocMap newAppReg) {
  appRef.SetMerge(std::move(newAppReg));
}

void LoginManager::RetrieveChildrenNicknames() {
  // Cleared before the checks, so an earlier parent's children do not linger when no query can be
  // made.
  ParentData::children.clear();
  std::string remembered = RememberedChild();
  if (!ParentData::parent || !ParentData::db) return;
  Ref<LoginManager> self(this);
  ParentData::db->Collection("ChildInfo")
      .WhereEqualTo("ParentId", ParentData::parent->userId)
      .GetSnapshot([self, remembered](const TaskResult<QuerySnapshot>& r) {
        if (!r.IsSucceeded()) {
          Log::Warning(Cat("The parent's children could not be read: ",
                           r.IsCanceled() ? std::string("cancelled") : r.ErrorText()));
          return;
        }
        if (r.Value().Empty()) return;
        Log::Warning(ToText(r.Value().Count()));
        // Cleared again because two queries may overlap, and the second answer would otherwise
        // append the same children twice.
        ParentData::children.clear();
        int index = 0;
        for (const DocumentSnapshot& d : r.Value().Documents()) {
          ChildData child;
          child.childDocId = d.Id();
          if (index++ == 0 && remembered.empty()) RememberChild(d.Id());  // the first child is the default
          for (const auto& [name, value] : d.ToMap()) {
            Log::Info(Cat(name, " ", ToText(value)));
            // The child joins the list only here, so a document without ChildNick is not shown.
            // Its id must be set before, as the list takes a copy.
            if (name == "ChildNick") {
              child.childNickName = ToText(value);
              ParentData::children.push_back(child);
            }
          }
        }
        if (LoginManager* m = self.get()) m->PopulateChildList();
      });
}

ChildBox* LoginManager::BoxOf(SceneObject* slot) { return slot ? slot->GetComponent<ChildBox>() : nullptr; }

void LoginManager::PopulateChildList() {
  Log::Info("Populating list");
  // Read afresh, since the query's callback may just have stored the first child as the default.
  std::string remembered = RememberedChild();
  if (SceneObject* holder = childListHolder.get()) {
    // The slots are gathered first because setting up or activating one runs other code, which
    // could change the holder's children during the loop.
    std::vector<Ref<SceneObject>> slots;
    for (auto& c : holder->children()) slots.emplace_back(c.get());
    for (std::size_t k = 0; k < slots.size(); ++k) {
      SceneObject* slot = slots[k].get();
      if (!slot) continue;
      // Slots and children pair up by position: with 3 slots and 2 children the third slot is
      // hidden, and with 5 children the last two have no slot.
      if (k < ParentData::children.size()) {
        Log::Info("Adding child");
        // A copy, because SetupBox may select this child and so clear child data in ParentData
        // while the values are still in use.
        const ChildData child = ParentData::children[k];
        if (ChildBox* box = BoxOf(slot))
          box->SetupBox(child, remembered == child.childDocId);
        else
          Log::Warning(Cat("The child slot ", slot->Path(), " has no ChildBox."));
        slot->SetActive(true);
      } else {
        slot->SetActive(false);
      }
    }
  }
  SetActiveIfSet(loginPanel, false);
  SetActiveIfSet(childPanel, true);
  ShowSignedIn(true);
  // Comes after the slots are set up, so that a remembered child is already selected when its
  // progress is requested. The second load follows from the first one's callback, if the manager
  // still exists.
  if (ProgressManager* pm = ProgressManager::instance.get()) {
    Ref<ProgressManager> manager(pm);
    pm->RetrieveChildsProgress([manager] {
      if (auto* m = manager.get()) m->RetrieveChildAppProgress();
    });
  } else {
    Log::Warning("No progress manager: the child's progress is not loaded.");
  }
}

void LoginManager::SetSelectedChild(SceneObject* childBox, const std::string& childDocId) {
  // Choosing the current child again must not clear its loaded progress. A null childBox is
  // compared by id alone.
  if ((childBox && selectedChild.get() == childBox) || childDocId == ParentData::childDocumentId) return;
  // The old box is repainted before selectedChild is overwritten, as nothing else here remembers
  // it.
  if (ChildBox* previous = BoxOf(selectedChild.get())) previous->SetBaseColor();
  selectedChild = childBox;
  if (ChildBox* box = BoxOf(childBox)) box->SetSelectedColor();
  RememberChild(childDocId);
  ParentData::childDocumentId = childDocId;
  Log::Info(Cat("Selected child ", childDocId));
  // Makes the next LoginDone lift the loading blocker that SwitchChild puts up.
  switchingChild = true;
  SwitchChild();
}

void LoginManager::SwitchChild() {
  SetActiveIfSet(loadingBlocker, true);
  ParentData::ClearChildData();
}

// Repaints the active boxes from the selected id without starting a switch. It also restores
// selectedChild, which a new screen lacks while ParentData still holds the id, so the next
// selection can unpaint the right box.
void LoginManager::RecheckChild() {
  if (!ParentData::auth || !ParentData::auth->CurrentUser()) return;
  std::vector<ChildBox*> boxes;
  if (SceneObject* holder = childListHolder.get())
    for (auto& slot : holder->children())
      if (slot->activeSelf())
        if (ChildBox* box = slot->GetComponent<ChildBox>()) boxes.push_back(box);
  Log::Info(ToText(boxes.size()));
  for (ChildBox* box : boxes) {
    if (box->CheckId(ParentData::childDocumentId)) {
      box->SetSelectedColor();
      selectedChild = &box->gameObject();
    } else {
      box->SetBaseColor();
    }
  }
}

// ---- ChildBox ---------------------------------------------------------------------

void ChildBox::SetupBox(const ChildData& boxChildData, bool selectedChild) {
  // Must come first: SelectChild below reads the id from childData and does nothing while it is
  // empty.
  childData = boxChildData;
  if (Text* t = childNickTxt.get()) t->text = boxChildData.childNickName;
  if (selectedChild) {
    SetSelectedColor();
    SelectChild();
  } else {
    SetBaseColor();
  }
}

void ChildBox::SelectChild() {
  if (!childData) return;  // an empty slot selects nobody
  if (LoginManager* login = LoginManager::instance.get()) login->SetSelectedChild(&gameObject(), childData->childDocId);
}

// A slot not yet set up matches no id, not even an empty one.
bool ChildBox::CheckId(const std::string& idToCheck) const { return childData && idToCheck == childData->childDocId; }

void ChildBox::SetBaseColor() {
  if (UIImage* i = bgImage.get()) i->color = kChildBoxBaseColor;
}

void ChildBox::SetSelectedColor() {
  if (UIImage* i = bgImage.get()) i->color = kChildBoxSelectedColor;
}

}  // namespace bookar
