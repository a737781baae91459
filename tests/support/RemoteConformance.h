#pragma once
// One table of storage operations that every back-end passes: list, read
// (whole and from an offset), write (stream and file, whole and continued),
// set the modification time, rename without replacing, delete, make and
// remove folders, odd names (a blank, "ä", "#", a leading dash), files of
// 0 bytes and 5 MiB, and an upload through the remote traverser that is
// cut halfway (the former file stays, byte for byte) or arrives whole (it
// replaces the former file). A back-end passes the table minus what its
// Capabilities() say it cannot do (set times, resume, rename, write).
// Stores of keys (whole paths as names, not relative to the listed folder,
// as S3) have no folders of their own: a folder shows while a key lies below
// it, and deleting a missing key succeeds.
//
// A back-end joins with one line in its own test program, which links the
// object library tmx_remote_conformance:
//
//   INSTANTIATE_TEST_SUITE_P(Proftpd, BackEndConformance,
//                            ::testing::Values(conformance::TTarget{"proftpd", connect, "/conformance"}),
//                            conformance::TargetName);
#include "remote/SyncFTP_BaseDM.h"

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace conformance {

struct TTarget {
    std::string Name;
    // A back-end that is connected and logged in. Called once per test;
    // none skips the test (a server that needs root, say).
    std::function<std::unique_ptr<TdmSyncFTP_Base>()> Connect;
    // An existing folder (absolute, as the back-end addresses it) in which
    // every test makes and removes a folder of its own.
    QString Root;
    // False for a server that keeps its own modification times although
    // the back-end offers to set them (the WebDAV servers here), and for
    // one whose listings show UTC times, which the time row reads as local
    // (vsftpd, pyftpdlib).
    bool ServerSetsTimes = true;
    // The server itself cuts every upload of a name holding "cut" after
    // about 500 KB (a scripted server); elsewhere the source fails there.
    bool CutsUploads = false;
};

// Size pseudo-random bytes, the same for the same Seed.
QByteArray Content(qint64 Size, unsigned Seed);

std::string TargetName(const ::testing::TestParamInfo<TTarget>& Info);
// gtest prints a target by its name.
void PrintTo(const TTarget& Target, std::ostream* Out);

class BackEndConformance : public ::testing::TestWithParam<TTarget> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Uploads Data to Name (in the test's folder) from a stream.
    void Put(const QString& Name, const QByteArray& Data);
    QByteArray Get(const QString& Name);
    // The entries of a folder of the test (empty = its own folder) by name.
    std::map<QString, TRemoteListItem> List(const QString& Sub = QString());

    // Names are whole keys and folders exist only through them.
    bool KeyStore() const { return Caps.NamesContainPaths && !Caps.NamesRelativeToDir; }

    std::unique_ptr<TdmSyncFTP_Base> B;
    TBackEndCapabilities Caps;
    QString Dir; // the test's folder

private:
    void removeTree(const QString& Folder);
};

} // namespace conformance

using conformance::BackEndConformance;
