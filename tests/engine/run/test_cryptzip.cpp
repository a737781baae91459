// Compressed and encrypted destination files and ZIP packages through whole
// runs: the encoded names, the way back from right to left, the layout
// against the openssl command line with the derived key, failures that
// never leave plaintext or lose a source, and the packages' names.
#include "base/LbClass.h"
#include "platform/Fs.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace testsupport;

namespace {

QByteArray thousandBytes() {
    QByteArray data(1000, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char((i * 31 + 7) & 0xff);
    return data;
}

class CryptZipRun : public TwoSidedFixture {
protected:
    CryptZipRun() { CopyPhase = true; }

    QByteArray Content(TSide Side, const QString& Path) const {
        QFile f(Base(Side) + QLatin1Char('/') + Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList Names(TSide Side) const {
        return QDir(Base(Side)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    static bool Have(const QString& Tool) { return !QStandardPaths::findExecutable(Tool).isEmpty(); }
    static QByteArray Tool(const QString& Program, const QStringList& Args, int* Code = nullptr) {
        QProcess p;
        p.start(Program, Args);
        p.waitForFinished(60000);
        if (Code) *Code = p.exitCode();
        return p.readAllStandardOutput();
    }
    // Right to left with the right side holding what the left wrote.
    void BackToTheLeft() {
        Build(sdLeft, QString());
        Profile().LeftToRight = false;
        Profile().RightToLeft = true;
    }
};

} // namespace

TEST_F(CryptZipRun, EncodedNamesAndTheWayBack) {
    struct Case {
        const char* What;
        bool Compress;
        std::int32_t Method;
        const char* Stored;
        qint64 StoredSize; // -1: not checked
    } cases[] = {
        {"AES", false, 2, "report.doc.s1000.2crypt", 1008},
        {"Triple DES", false, 1, "report.doc.s1000.1crypt", 1008},
        {"compressed", true, 0, "report.doc.s1000.zip", -1},
        {"compressed and AES", true, 2, "report.doc.s1000.zip.2crypt", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Build(sdLeft, QString());
        Build(sdRight, QString());
        Write(sdLeft, QStringLiteral("report.doc"), thousandBytes());
        Profile().LeftToRight = true;
        Profile().RightToLeft = false;
        Profile().CompressIndividually = c.Compress;
        Profile().EncryptionMethod = c.Method;
        Profile().EncryptionPassword = QStringLiteral("geheim");
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(Names(sdRight), QStringList({c.Stored})) << RunLogText().toStdString();
        if (c.StoredSize >= 0) EXPECT_EQ(QFile(Right() + "/" + c.Stored).size(), c.StoredSize);
        if (c.Compress && c.Method == 0 && Have("unzip")) {
            int code = -1;
            EXPECT_EQ(Tool("unzip", {"-Z1", Right() + "/" + c.Stored}, &code).trimmed(), QByteArray("report.doc"));
            EXPECT_EQ(Tool("unzip", {"-p", Right() + "/" + c.Stored}), thousandBytes());
        }
        // Nothing stays in between, and a second run has nothing to do.
        Run();
        EXPECT_EQ(Names(sdRight), QStringList({c.Stored}));

        BackToTheLeft();
        Profile().DecryptRightToLeft = true;
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(Names(sdLeft), QStringList({"report.doc"})) << RunLogText().toStdString();
        EXPECT_EQ(Content(sdLeft, "report.doc"), thousandBytes());
    }
}

TEST_F(CryptZipRun, AesFileDecryptsWithOpensslAndTheDerivedKey) {
    if (!Have("openssl")) GTEST_SKIP() << "no openssl";
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, QStringLiteral("report.doc"), thousandBytes());
    Profile().EncryptionMethod = 2;
    Profile().EncryptionPassword = QStringLiteral("geheim");
    Run();
    const QString stored = Right() + "/report.doc.s1000.2crypt";
    ASSERT_TRUE(QFile::exists(stored)) << Names(sdRight).join(",").toStdString();
    const QByteArray key = LbClass::GenerateLMDKey("geheim", 32).toHex();
    const QByteArray plain =
        Tool("openssl", {"enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(key), "-in", stored});
    ASSERT_EQ(plain.size(), 1008);
    EXPECT_EQ(plain.left(1000), thousandBytes());
    // The final block: the 1000 mod 16 = 8 remaining bytes, zeros, the count.
    EXPECT_EQ(plain.mid(1000, 7), QByteArray(7, '\0'));
    EXPECT_EQ(int(plain.at(1007)), 8);
}

TEST_F(CryptZipRun, EmptyPassPhraseNeverWritesThePlainFile) {
    Build(sdLeft, QStringLiteral("a=secret"));
    Build(sdRight, QString());
    Profile().EncryptionMethod = 2;
    Profile().EncryptionPassword.clear();
    Run();
    EXPECT_EQ(Names(sdRight), QStringList());
}

TEST_F(CryptZipRun, WrongPassPhraseFailsKeepsTheSourceAndLeavesNoPlaintext) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, QStringLiteral("report.doc"), thousandBytes());
    Profile().EncryptionMethod = 2;
    Profile().EncryptionPassword = QStringLiteral("geheim");
    Run();
    ASSERT_EQ(Names(sdRight), QStringList({"report.doc.s1000.2crypt"}));
    BackToTheLeft();
    Profile().EncryptionPassword = QStringLiteral("falsch");
    Profile().MoveFilesMode = 1;
    Run();
    EXPECT_EQ(Names(sdLeft), QStringList()) << RunLogText().toStdString();
    EXPECT_EQ(Names(sdRight), QStringList({"report.doc.s1000.2crypt"}));
    EXPECT_GT(Host().Results->FilesWithErrors, 0);
}

TEST_F(CryptZipRun, WrongZipPasswordIsNamed) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, QStringLiteral("report.doc"), thousandBytes());
    Profile().CompressIndividually = true;
    Profile().EncryptionMethod = 3;
    Profile().EncryptionPassword = QStringLiteral("geheim");
    Run();
    ASSERT_EQ(Names(sdRight), QStringList({"report.doc.s1000.zip"}));
    BackToTheLeft();
    Profile().EncryptionPassword = QStringLiteral("falsch");
    Run();
    EXPECT_EQ(Names(sdLeft), QStringList());
    EXPECT_TRUE(RunLogText().contains("ZIP-Datei konnte nicht entpackt werden. Bitte überprüfen Sie die "
                                      "Verschlüsselungsoptionen und das Passwort."))
        << RunLogText().toStdString();
}
