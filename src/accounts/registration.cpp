/*
 * Tells the component registry which account and progress types content may use, under which
 * names, and which fields and operations of each it may reach. Every Register call opens an entry,
 * and the calls chained to it add to that same entry. The string is the name content uses and the
 * member pointer is what it leads to, so a renamed C++ member needs its pointer changed here while
 * its string can stay.
 */
#include "accounts/registration.h"

#include "accounts/login_manager.h"
#include "accounts/parent_data.h"
#include "accounts/progress_manager.h"
#include "platform/content/registry.h"

namespace bookar {

void RegisterAccountsComponents(ComponentRegistry& r) {
  r.Register<ParentData>("ParentData").SingleInstance();
  // The cast fixes RetrieveChildAppProgress to the form without parameters, so that taking its
  // address stays unambiguous when the name has overloads.
  r.Register<ProgressManager>("ProgressManager")
      .SingleInstance()
      .Field("expListText", &ProgressManager::expListText)
      .Operation("RetrieveChildAppProgress", static_cast<void (ProgressManager::*)()>(&ProgressManager::RetrieveChildAppProgress))
      .Operation("SaveAppProgress", &ProgressManager::SaveAppProgress)
      .Operation("SaveOverallProgress", &ProgressManager::SaveOverallProgress);

  r.Register<LoginManager>("LoginManager")
      .Field("emailIF", &LoginManager::emailIF)
      .Field("pwordIF", &LoginManager::pwordIF)
      .Field("errorMessage", &LoginManager::errorMessage)
      .Field("loginBtn", &LoginManager::loginBtn)
      .Field("childSelectBtn", &LoginManager::childSelectBtn)
      .Field("loginPanel", &LoginManager::loginPanel)
      .Field("childPanel", &LoginManager::childPanel)
      .Field("childListHolder", &LoginManager::childListHolder)
      .Field("appName", &LoginManager::appName)
      .Field("loginBlocker", &LoginManager::loginBlocker)
      .Field("loadingBlocker", &LoginManager::loadingBlocker)
      .Operation("LoginParent", &LoginManager::LoginParent)
      .Operation("RecheckChild", &LoginManager::RecheckChild)
      .Operation("LoginDone", &LoginManager::LoginDone)
      .Dump([](const LoginManager& m, nlohmann::json& j) {
        j["switchingChild"] = m.switchingChild;
        // Path() is called only on a selected child. With none selected the key is still written,
        // with an empty string, so a dump has the same keys either way.
        j["selectedChild"] = m.selectedChild ? m.selectedChild->Path() : "";
      });
  r.Register<ChildBox>("ChildBox")
      .Field("childNickTxt", &ChildBox::childNickTxt)
      .Field("bgImage", &ChildBox::bgImage)
      .Operation("SelectChild", &ChildBox::SelectChild)
      .Operation("SetBaseColor", &ChildBox::SetBaseColor)
      .Operation("SetSelectedColor", &ChildBox::SetSelectedColor)
      .Dump([](const ChildBox& b, nlohmann::json& j) {
        // A box that has no child data yet dumps an empty id, since childData must not be followed
        // while it is null.
        j["childDocId"] = b.childData ? b.childData->childDocId : "";
      });

  r.Register<RecordProgress>("RecordProgress")
      .Field("appName", &RecordProgress::appName)
      .Field("expName", &RecordProgress::expName)
      .Field("stepNum", &RecordProgress::stepNum)
      .Operation("RegisterStepCompletion", &RecordProgress::RegisterStepCompletion)
      .Operation("SetFloaterProgress", &RecordProgress::SetFloaterProgress);
  r.Register<RecordProgressAssist>("RecordProgressAssist")
      .SingleInstance()
      .Operation("TriggerSave", &RecordProgressAssist::TriggerSave);
}

}  // namespace bookar
