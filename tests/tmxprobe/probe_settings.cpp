// setting: the settings store over an INI file (TKrIniFile) or the key store.
// codec: the field codecs of the stored profile record and the key escaping.
#include "tests/tmxprobe/Probe.h"

#include "base/KrutilsSettings.h"
#include "platform/FileNames.h"

#include <cstdio>
#include <functional>
#include <map>

namespace {

// Reads and writes single settings in a chosen store and runs the record codecs on one value, so
// that stored bytes can be checked from a shell. Arguments for the settings store pass through the
// platform's file name encoding and stay byte arrays from there on. The store has to be selected
// before the first setting is touched, since the later calls name just the key and section. Codec
// results are printed as hex where they are bytes and as numbers where they are values.
QByteArray bytesOf(const QString& arg) {
    return platform::encodeFileName(arg);
}

int settingCmd(const QStringList& args) {
    static const char* usage = "setting get|set|del (--ini FILE | --registry) SECTION KEY [VALUE] | "
                               "setting fill|check (--ini FILE | --registry) SECTION PREFIX COUNT";
    if (args.isEmpty()) return probe::fail(usage);
    const QString verb = args.at(0);
    // The index of SECTION, after the store option, with KEY right behind it. "get --registry S K"
    // has SECTION at 2 and four arguments, which is the at + 2 that the verbs test for; a negative
    // index means no usable store option.
    const int at = probe::selectStore(args, 1);
    if (at < 0 || args.size() < at + 2) return probe::fail(usage);
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    const QByteArray section = bytesOf(args.at(at));
    const QByteArray key = bytesOf(args.at(at + 1));
    try {
        if (verb == QLatin1String("get") && args.size() == at + 2) {
            QByteArray value;
            Krutils::ReadSetting(key, section, value);
            // The line end is added to the bytes and the whole is written with its length, so a
            // value that is not valid UTF-8 or holds a zero byte comes out unchanged.
            value += '\n';
            std::fwrite(value.constData(), 1, size_t(value.size()), stdout);
            return 0;
        }
        // A failed write shows in the exit code alone, without a message.
        if (verb == QLatin1String("set") && args.size() == at + 3)
            return Krutils::WriteSetting(key, bytesOf(args.at(at + 2)), section) ? 0 : 1;
        if (verb == QLatin1String("del") && args.size() == at + 2) {
            Krutils::DeleteSetting(key, section);
            return 0;
        }
        // Many keys in one process, for the checks with concurrent writers.
        if ((verb == QLatin1String("fill") || verb == QLatin1String("check")) && args.size() == at + 3) {
            // Fill and check build the same names and values from the prefix: "k" with a count of
            // 3 means k1, k2 and k3 holding "value-k1" to "value-k3". Both sides must keep the
            // same rule, or check would count nothing.
            bool ok = false;
            const int count = args.at(at + 2).toInt(&ok);
            if (!ok) return probe::fail(usage);
            int good = 0;
            for (int i = 1; i <= count; ++i) {
                const QByteArray k = key + QByteArray::number(i);
                const QByteArray v = "value-" + k;
                if (verb == QLatin1String("fill")) {
                    if (!Krutils::WriteSetting(k, v, section))
                        return probe::fail("not stored: " + QString::fromUtf8(k));
                } else {
                    // Declared inside the loop, so a key that is not found cannot be matched
                    // against the value read before it.
                    QByteArray got;
                    Krutils::ReadSetting(k, section, got);
                    if (got == v) ++good;
                }
            }
            // Prints how many keys held the expected value and still exits with 0; the caller has
            // to compare the number with COUNT.
            if (verb == QLatin1String("check")) probe::out(QString::number(good));
            return 0;
        }
    } catch (const Exception& e) {
        return probe::fail(e.message());
    }
    // Unknown verbs end here, and so do known ones with the wrong number of arguments.
    return probe::fail(usage);
}

int codecCmd(const QStringList& args) {
    if (args.size() != 2)
        return probe::fail(
            "codec NAME VALUE (Encode*: a number, days for dates; Decode*, Escape*, Unescape*: hex)");
    const QString name = args.at(0);
    const QString arg = args.at(1);
    bool ok = false;
    // The prefix of the name decides how VALUE is read: as a decimal number for Encode names, as
    // hex bytes for the others.
    if (name.startsWith(QLatin1String("Encode"))) {
        const double v = arg.toDouble(&ok);
        if (!ok) return probe::fail("not a number: " + arg);
        // The lambdas give codecs with different parameter types one common signature. For
        // EncodeInt3 the cast cuts the fraction off, so 7.9 is encoded as 7.
        static const std::map<QString, std::function<QByteArray(double)>> enc = {
            {QStringLiteral("EncodeDateTime5"), [](double d) { return Krutils::EncodeDateTime5(d); }},
            {QStringLiteral("EncodeTimeOfDay3"), [](double d) { return Krutils::EncodeTimeOfDay3(d); }},
            {QStringLiteral("EncodeInt3"), [](double d) { return Krutils::EncodeInt3(int(d)); }},
            {QStringLiteral("EncodeSmallByte"),
             [](double d) { return Krutils::EncodeSmallByte(std::uint8_t(d)); }},
        };
        auto it = enc.find(name);
        if (it == enc.end()) return probe::fail("unknown codec " + name);
        probe::outBytes(it->second(v));
        return 0;
    }
    // Hex is parsed before the name is looked at, so an unknown codec with malformed hex is
    // reported as bad hex.
    const QByteArray bytes = probe::parseHex(arg, &ok);
    if (!ok) return probe::fail("not hex: " + arg);
    // The decoders may throw on their input, which becomes an error message. Dates and times are
    // printed with 17 digits, enough to restore the exact double, so encode and decode can be
    // compared without rounding.
    try {
        if (name == QLatin1String("EscapeIniValue"))
            probe::outBytes(Krutils::EscapeIniValue(bytes));
        else if (name == QLatin1String("UnescapeIniValue"))
            probe::outBytes(Krutils::UnescapeIniValue(bytes));
        else if (name == QLatin1String("DecodeDateTime5"))
            probe::out(QString::number(Krutils::DecodeDateTime5(bytes), 'g', 17));
        else if (name == QLatin1String("DecodeTimeOfDay3"))
            probe::out(QString::number(Krutils::DecodeTimeOfDay3(bytes), 'g', 17));
        else if (name == QLatin1String("DecodeInt3"))
            probe::out(QString::number(Krutils::DecodeInt3(bytes)));
        else if (name == QLatin1String("DecodeSmallByte"))
            probe::out(QString::number(Krutils::DecodeSmallByte(bytes)));
        else if (name == QLatin1String("DecodeCharMinusOne"))
            probe::out(QString::number(Krutils::DecodeCharMinusOne(bytes)));
        else
            return probe::fail("unknown codec " + name);
    } catch (const Exception& e) {
        return probe::fail(e.message());
    }
    return 0;
}

} // namespace

TMX_PROBE("setting", "get|set|del|fill|check (--ini FILE | --registry) SECTION KEY [VALUE|COUNT]",
          settingCmd);
TMX_PROBE("codec", "NAME VALUE", codecCmd);
