/*
 * Builds four German answer lists as function-local statics. Each list is created on the first
 * call, once even when several threads ask at the same time, and later calls return a reference to
 * the same object, so callers need no copy. The order of the entries carries meaning, because
 * callers get an answer as a number: a text inserted in the middle shifts the number of each
 * answer after it.
 */
#include "base/SyncBasicTextConsts.h"

namespace SyncBasicTextConsts {

const QStringList& MoveConfirmationChoices() {
    static const QStringList list{
        QStringLiteral("Nicht ausführen"), QStringLiteral("DATEIVERSCHIEBUNG bestätigen (einmalig)"),
        QStringLiteral("DATEIVERSCHIEBUNG bestätigen (generell für dieses Profil)")};
    return list;
}

const QStringList& SameTimeDifferentSizeChoices() {
    static const QStringList list{QStringLiteral("Nichts"), QStringLiteral("von links nach rechts kopieren"),
                                  QStringLiteral("von rechts nach links kopieren")};
    return list;
}

const QStringList& WriteRetryChoices() {
    static const QStringList list{QStringLiteral("Erneut versuchen auf demselben Laufwerk"),
                                  QStringLiteral("Erneut versuchen nach Einlegen einer neuen Disk"),
                                  QStringLiteral("Diese Datei nicht erneut versuchen")};
    return list;
}

const QStringList& VerifyRetryChoices() {
    static const QStringList list{QStringLiteral("Erneut überprüfen"),
                                  QStringLiteral("Erneut überprüfen nach Einlegen einer neuen Disk"),
                                  QStringLiteral("Diese Datei nicht kopieren"),
                                  QStringLiteral("Trotzdem versuchen, die Datei zu kopieren")};
    return list;
}

} // namespace SyncBasicTextConsts
