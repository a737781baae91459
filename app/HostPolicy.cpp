#include "app/HostPolicy.h"

#include "app/SyncMainFormBase.h"
#include "base/KrVssAbstract.h"
#include "base/QuestionHooks.h"
#include "remote/SyncFTPTraverser.h"

namespace HostPolicy {

void Apply(const THostPolicy& Policy) {
    Krutils::SilentBoxes = Policy.SilentBoxes;
    // The question dialog shows nothing either: it answers with its default.
    Krutils::AnswerQuestionsWithDefault = Policy.SilentBoxes;
    SyncMainFormBase::SilentErrorReports = Policy.SilentErrorReports;
    KrVssAbstract::ServiceProgram = Policy.ServiceBuild;
    SyncFTPTraverser::ServiceProgram = Policy.ServiceBuild;
}

} // namespace HostPolicy
