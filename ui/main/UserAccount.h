#pragma once
// The log-on account of a profile (or of the service): user and domain.
// A run only checks that it already runs as that account, so no password is
// asked for; a stored one is kept as it is.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class TKrButton;

class TFUserAccount : public QDialog {
    Q_OBJECT

public:
    explicit TFUserAccount(QWidget* Parent = nullptr);

    // The text shown above the fields when the caller gives none.
    static QString DefaultInfo();

    QLabel* Label3;
    QLineEdit* edUser;
    QLineEdit* edDomain;
    QLabel* Label1;
    TKrButton* btOK;
    TKrButton* btCancel;
};

namespace UserAccount {

// Shows the account dialog on User and Domain, with Info above the fields
// (the default text when Info is empty). OK writes both back and answers
// true; Cancel changes nothing and answers false. Password is never shown
// and never changed.
bool EditLogOnAccount(QString& User, QString& Domain, QString& Password, const QString& Info);

} // namespace UserAccount
