/*
 * Looks up each text by its key through KrLocalizations::Translate at every call and passes the
 * German wording along as the default.
 */
#include "base/KrGenericTextConsts.h"

#include "base/KrLocalizations.h"

namespace KrGenericTextConsts {

namespace {
// The defaults contain umlauts, as in "Bestätigung", and are therefore decoded as UTF-8; the keys
// are plain ASCII.
QString tr(const char* Key, const char* Default) {
    return KrLocalizations::Translate(QString::fromLatin1(Key), QString::fromUtf8(Default));
}
} // namespace

QString txtOK() {
    return tr("txtOK", "OK");
}
QString txtButtonNo() {
    return tr("txtButtonNo", "&Nein");
}
QString txtButtonYes() {
    return tr("txtButtonYes", "&Ja");
}
QString txtNo() {
    return tr("txtNo", "Nein");
}
QString txtYes() {
    return tr("txtYes", "Ja");
}
QString txtButtonCancel() {
    return tr("txtButtonCancel", "&Abbrechen");
}
QString txtConfirmationNeeded() {
    return tr("txtConfirmationNeeded", "Bestätigung erforderlich");
}
QString txtChoices() {
    return tr("txtChoices", " Auswahl ");
}
QString txtYesNo(bool Value) {
    return Value ? txtYes() : txtNo();
}

} // namespace KrGenericTextConsts
