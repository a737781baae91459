// The plugin is linked into the program, not loaded from a folder: its
// export macros must make a static plugin.
#define QT_STATICPLUGIN

#include "ui/widgets/ZbmImageFormat.h"

#include "kit/zlibBmp.h"

#include <QBuffer>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QtPlugin>

namespace {

// While set, this thread has handed a plain bitmap to Qt's own bitmap reader
// or writer, and the plugin must not offer itself again.
thread_local bool handingOver = false;

// Scope guard, so the flag is cleared on early returns and exceptions too. It doesn't nest: the
// end of an inner guard would clear the flag for the outer one as well, and a copy would do the
// same, hence no copying.
class THandOver {
public:
    THandOver() { handingOver = true; }
    ~THandOver() { handingOver = false; }
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;
};

// Peeking leaves the device's position alone, so the reader that follows still gets the signature
// bytes.
bool IsZbm(QIODevice* Device) {
    return Device && zlibBmp::HasSignature(Device->peek(qint64(zlibBmp::Signature.size())));
}

bool IsBmp(QIODevice* Device) {
    return Device && Device->peek(2) == "BM";
}

// While the guard lives, capabilities() offers nothing, so Qt picks its own bitmap reader; without
// it the lookup could come back to TZLIBBitmapHandler::read() and recurse. Image is left untouched
// on failure.
bool ReadPlain(QIODevice* Device, QImage* Image) {
    THandOver handOver;
    QImageReader reader(Device, "bmp");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull()) return false;
    *Image = image;
    return true;
}

class TZLIBBitmapHandler : public QImageIOHandler {
public:
    // The content decides the format, replacing the one set by create(): a ZBM picture opened as
    // "bmp" is reported as "zbm".
    bool canRead() const override {
        if (IsZbm(device())) {
            setFormat("zbm");
            return true;
        }
        if (IsBmp(device())) {
            setFormat("bmp");
            return true;
        }
        return false;
    }

    // ZBM data is unpacked in memory to a plain bitmap, which then takes the same path as an
    // ordinary one.
    bool read(QImage* Image) override {
        if (!IsZbm(device())) return ReadPlain(device(), Image);
        try {
            TZLIBBitmap bmp;
            bmp.LoadFromStream(*device());
            QBuffer plain;
            plain.setData(bmp.Bitmap());
            plain.open(QIODevice::ReadOnly);
            return ReadPlain(&plain, Image);
        } catch (const Exception& e) {
            qWarning("%s", e.what());
            return false;
        }
    }

    // Produces ZBM whatever format the handler holds; capabilities() keeps "bmp" writing away from
    // here by offering only CanRead for it.
    bool write(const QImage& Image) override {
        QBuffer plain;
        plain.open(QIODevice::WriteOnly);
        {
            THandOver handOver;
            if (!QImageWriter(&plain, "bmp").write(Image)) return false;
        }
        try {
            TZLIBBitmap bmp;
            bmp.SetBitmap(plain.data());
            bmp.CompressOnSave = true;
            bmp.SaveToStream(*device());
            return true;
        } catch (const Exception& e) {
            qWarning("%s", e.what());
            return false;
        }
    }
};

} // namespace

class TZLIBBitmapPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "ZbmImageFormat.json")

public:
    Capabilities capabilities(QIODevice* Device, const QByteArray& Format) const override {
        if (handingOver) return {};
        if (Format == "zbm") return CanRead | CanWrite;
        // Plain bitmaps are written by Qt's own writer.
        if (Format == "bmp") return CanRead;
        // An empty format means Qt is probing by content, which needs a readable device.
        if (!Format.isEmpty() || !Device || !Device->isReadable()) return {};
        return IsZbm(Device) || IsBmp(Device) ? Capabilities(CanRead) : Capabilities();
    }

    QImageIOHandler* create(QIODevice* Device, const QByteArray& Format) const override {
        auto* handler = new TZLIBBitmapHandler;
        handler->setDevice(Device);
        handler->setFormat(Format.isEmpty() ? QByteArray("bmp") : Format);
        return handler;
    }
};

#include "ZbmImageFormat.moc"

namespace ZbmImageFormat {

void Register() {
    // The static's initializer runs once, even with concurrent callers; the comma expression
    // supplies the value true after the registration call.
    static const bool registered =
        (qRegisterStaticPluginFunction(qt_static_plugin_TZLIBBitmapPlugin()), true);
    (void)registered;
}

} // namespace ZbmImageFormat
