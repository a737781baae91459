/*
 * Answers each operation that would need a server by throwing the same EKrFTPError, whose text
 * starts with the family name.
 */
#include "remote/UnavailableBackEnd.h"

TUnavailableBackEnd::~TUnavailableBackEnd() {
    // While this body runs, family_ and the overrides of this class are still in place; in the
    // base's destructor they would be gone.
    FormDestroy();
}

QString TUnavailableBackEnd::UnavailableText() const {
    return family_ + QStringLiteral(": not available in this version");
}

void TUnavailableBackEnd::fail() const {
    throw EKrFTPError(UnavailableText());
}

void TUnavailableBackEnd::FTPChangeDirectory(const QString&) {
    fail();
}
void TUnavailableBackEnd::FTPListDirectory(const QString&, bool, bool) {
    fail();
}
void TUnavailableBackEnd::FTPConnect(std::int32_t, bool) {
    fail();
}
QString TUnavailableBackEnd::FTPCurrentDirectory() {
    // No return statement is needed, because fail() is declared noreturn and leaves by its
    // exception.
    fail();
}
void TUnavailableBackEnd::FTPDeleteFile(const QString&) {
    fail();
}
void TUnavailableBackEnd::FTPMakeDirectory(const QString&) {
    fail();
}
void TUnavailableBackEnd::FTPRemoveDirectory(const QString&) {
    fail();
}
void TUnavailableBackEnd::FTPRename(const QString&, const QString&) {
    fail();
}
void TUnavailableBackEnd::FTPGet(const QString&, QIODevice&, bool) {
    fail();
}
void TUnavailableBackEnd::FTPGetFile(const QString&, const QString&, bool, bool) {
    fail();
}
void TUnavailableBackEnd::FTPPut(QIODevice&, const FileTime64*, const QString&, std::int64_t, std::int64_t) {
    fail();
}
