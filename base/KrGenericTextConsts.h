#pragma once
// Generic German texts of buttons, questions and countdown notices shared by
// the dialogs and message boxes.
#include <QString>

namespace KrGenericTextConsts {

// Answer texts indexed by a Boolean (false, true).
inline constexpr const char* AnswerTexts[2] = {"Nein", "Ja"};
// Caption of the question dialog and its plain box.
inline constexpr const char QuestionCaption[] = "Frage";
// Caption of the question message boxes of the utility library.
inline constexpr const char MessageBoxQuestionCaption[] = "Frage";
// Caption of warning boxes.
inline constexpr const char WarningCaption[] = "Hinweis";
// Countdown notice: start + seconds + middle + answer + end.
inline constexpr const char CountdownNoticeStart[] = "HINWEIS: in ";
inline constexpr const char CountdownNoticeMiddle[] = " Sekunden wird automatisch ";
inline constexpr const char CountdownNoticeEnd[] = " als Antwort angenommen.";
// Default prompt and cancel button of the input dialog.
inline constexpr const char InputPromptDefault[] = "Bitte angeben:";
inline constexpr const char InputCancelButton[] = "Abbrechen";

// Texts that a translation may replace (KrLocalizations::Translate).
QString txtOK();
QString txtButtonNo();
QString txtButtonYes();
QString txtNo();
QString txtYes();
QString txtButtonCancel();
QString txtConfirmationNeeded();
QString txtChoices();
QString txtYesNo(bool Value);

} // namespace KrGenericTextConsts
