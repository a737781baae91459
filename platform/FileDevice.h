#pragma once
// A local file as a QIODevice, for code that hands streams around (the
// remote back-ends read uploads from and write downloads into one). Opened
// through openFile, so names, share modes and error codes follow the rest
// of the file layer.
#include <QIODevice>
#include <QString>
#include <cstdint>

namespace platform {

class FileDevice : public QIODevice {
public:
    enum class Mode {
        Read,    // an existing file, from its start
        Rewrite, // created or emptied
        Append,  // created when missing, positioned at its end
    };
    FileDevice() = default;
    ~FileDevice() override;

    // False with the last error set.
    bool openFile(const QString& Path, Mode How);
    void close() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 Pos) override;

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char* Data, qint64 Size) override;

private:
    int fd_ = -1;
};

} // namespace platform
