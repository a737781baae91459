/*
 * Runs a small modal dialog with two text fields, user and domain, for the window that is active.
 * EditLogOnAccount fills the fields from the caller's strings, puts the caller's explanation above
 * them or falls back to the default one, and waits for the user. The fields are copied back after
 * OK alone, so any other way out leaves the caller's strings as they were. The form is built for
 * one call and freed at its end.
 */
#include "ui/main/UserAccount.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

using namespace DialogControls;

TFUserAccount::TFUserAccount(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TFUserAccount"));
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Log On Information"));

    Label3 = Label(this, "Label3", DefaultInfo());
    auto* userLabel = new QLabel(QStringLiteral("Benutzername:"), this);
    edUser = Edit(this, "edUser", userLabel->text());
    edUser->setMinimumWidth(220);
    userLabel->setBuddy(edUser);
    auto* domainLabel = new QLabel(QStringLiteral("Domain:"), this);
    edDomain = Edit(this, "edDomain", domainLabel->text());
    domainLabel->setBuddy(edDomain);
    Label1 = Label(this, "Label1", QStringLiteral("(meistens leer)"));
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btCancel", QStringLiteral("Abbrechen"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label3);
    layout->addSpacing(8);
    auto* fields = new QGridLayout;
    fields->setContentsMargins(16, 0, 0, 0);
    fields->addWidget(userLabel, 0, 0);
    fields->addWidget(edUser, 0, 1);
    fields->addWidget(domainLabel, 1, 0);
    fields->addWidget(edDomain, 1, 1);
    fields->addWidget(Label1, 1, 2);
    // The empty fourth column takes the spare width, which keeps the note right beside the domain
    // field.
    fields->setColumnStretch(3, 1);
    layout->addLayout(fields);
    layout->addSpacing(8);
    layout->addLayout(ButtonRow(btOK, btCancel));

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFUserAccount::DefaultInfo() {
    return QStringLiteral("    Hier können Sie das Anmeldekonto für Ihr Profil angeben.\n"
                          "    Meistens können Sie diese Felder leer lasen, aber die Angaben sind\n"
                          "    oft notwendig, um auf Ordner oder Netzwerk-Laufwerke zuzugreifen.\n"
                          "\n"
                          "    Im Profil können Sie außerdem bis zu zwei Netzwerkverbindungen angeben.");
}

namespace UserAccount {

bool EditLogOnAccount(QString& User, QString& Domain, QString& Password, const QString& Info) {
    // The password stays what it was: nothing here needs it.
    (void)Password;
    // With no active window the parent is null and the dialog stands on its own.
    auto form = std::make_unique<TFUserAccount>(QApplication::activeWindow());
    form->edUser->setText(User);
    form->edDomain->setText(Domain);
    const QString info = Info.isEmpty() ? TFUserAccount::DefaultInfo() : Info;
    form->Label3->setText(info);
    // A screen reader speaks the accessible name, which setText does not touch, so it is renewed
    // together with the text.
    form->Label3->setAccessibleName(SpokenCaption(info));
    // Escape rejects the dialog just as the cancel button does.
    if (form->exec() != QDialog::Accepted) return false;
    User = form->edUser->text();
    Domain = form->edDomain->text();
    return true;
}

} // namespace UserAccount
