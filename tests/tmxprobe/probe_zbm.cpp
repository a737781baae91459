// zbm: ZBM pictures. "encode FILTER IN.bmp OUT.zbm" compresses a bitmap file
// with a filter method (0-4); "decode IN.zbm OUT.bmp" reads a ZBM picture
// back into the bitmap file it holds. Nothing is written after an error.
#include "tests/tmxprobe/Probe.h"

#include "kit/zlibBmp.h"

#include <QBuffer>
#include <QFile>

namespace {

const char* const usage = "encode FILTER IN.bmp OUT.zbm | decode IN.zbm OUT.bmp";

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size() && f.flush();
}

int zbm(const QStringList& args) {
    const bool encode = args.size() == 4 && args[0] == QLatin1String("encode");
    const bool decode = args.size() == 3 && args[0] == QLatin1String("decode");
    if (!encode && !decode) return probe::fail(QStringLiteral("zbm ") + usage);
    const QString in = args[encode ? 2 : 1], out = args[encode ? 3 : 2];
    QFile source(in);
    if (!source.open(QIODevice::ReadOnly)) return probe::fail(QStringLiteral("cannot open ") + in);
    try {
        TZLIBBitmap bmp;
        QBuffer result;
        result.open(QIODevice::WriteOnly);
        if (encode) {
            bool ok = false;
            const int filter = args[1].toInt(&ok);
            if (!ok || filter < 0 || filter > 255) return probe::fail(QStringLiteral("zbm ") + usage);
            bmp.SetBitmap(source.readAll());
            bmp.SetFilterType(std::uint8_t(filter));
            bmp.WriteData(result);
        } else {
            bmp.ReadData(source);
            result.write(bmp.Bitmap());
        }
        if (!writeFile(out, result.data())) return probe::fail(QStringLiteral("cannot write ") + out);
    } catch (const Exception& e) {
        return probe::fail(e.message());
    }
    return 0;
}

} // namespace

TMX_PROBE("zbm", "encode FILTER IN.bmp OUT.zbm | decode IN.zbm OUT.bmp", zbm);
