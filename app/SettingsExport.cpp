/*
 * Moves settings between the key store and an INI file in both directions. BuildExportList sorts
 * the store's values into sections by name prefix, and WriteExportFile puts such lines on disk; on
 * the way back ImportSection drops what Importable refuses, joins split values and hands them to
 * the batch. Both directions share PrefixSections, so an entry changed there alters export and
 * import together. Neither ImportSection nor WriteExportFile asks the two refusal functions, so a
 * caller has to do so first.
 */
#include "app/SettingsExport.h"

#include "platform/Accounts.h"
#include "platform/DurableFile.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/IniProfile.h"
#include "platform/Registry.h"
#include "platform/TrustedPath.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace SettingsExport {

// BuildExportList writes a header for each entry, so "[RunAsUser]" appears three times in an
// export. Importable takes the first entry whose section matches, which is enough because every
// section an import accepts has a single prefix here.
const std::array<TPrefixSection, 15> PrefixSections{{
    {"Profiles", "opt_"},
    {"BaseFolderItems", "bfs_"},
    {"FileMasks", "msk_"},
    {"ExcludeMasks", "xcl_"},
    {"Reports", "rep_"},
    {"FolderMasks", "fms_"},
    {"RunAsUser", "rau_"},
    {"RunAsUser", "rad_"},
    {"RunAsUser", "rap_"},
    {"Restrictions", "rst_"},
    {"MoveDeletedFilesInto", "mvd_"},
    {"MoveDeletedFilesIntoR", "mvr_"},
    {"ExecuteBefore", "xbf_"},
    {"ExecuteAfter", "xaf_"},
    {"IntermediateRightPath", "irp_"},
}};

// Each name except "Main" needs its entry in PrefixSections: Importable looks up the prefix there,
// and a section without one would import nothing.
const std::array<const char*, 12> ImportSections{"Main",
                                                 "Profiles",
                                                 "BaseFolderItems",
                                                 "FileMasks",
                                                 "ExcludeMasks",
                                                 "Reports",
                                                 "FolderMasks",
                                                 "MoveDeletedFilesInto",
                                                 "MoveDeletedFilesIntoR",
                                                 "ExecuteBefore",
                                                 "ExecuteAfter",
                                                 "IntermediateRightPath"};

namespace {

QByteArray line(const QByteArray& Key, const QByteArray& Value) {
    // As the INI class stores a value, so that blanks at either end and
    // enclosing quotes come back unchanged from an import.
    return Key + '=' + platform::quoteIniValue(Value);
}

bool claimedByPrefix(const QByteArray& Name) {
    for (const TPrefixSection& s : PrefixSections)
        if (Name.startsWith(s.Prefix)) return true;
    return false;
}

// Name is Key followed by one or more "_": a continuation piece of Key.
bool continues(const QByteArray& Name, const QByteArray& Key) {
    // Comparing sizes first demands at least one character after Key: for "Font", the names
    // "font_" and "Font__" continue it, while "Font" and "Font_x" do not.
    if (Name.size() <= Key.size() || Name.left(Key.size()).toLower() != Key.toLower()) return false;
    for (qsizetype i = Key.size(); i < Name.size(); ++i)
        if (Name.at(i) != '_') return false;
    return true;
}

bool stringOf(const platform::RegistryKey& Key, const QByteArray& Name, QByteArray& Value) {
    platform::RegValue v;
    if (!Key.readValue(Name, v)) return false;
    // An integer becomes signed decimal text, so the file no longer tells it from a string. On
    // false, Value is left as it was.
    switch (v.type) {
    case platform::RegType::String:
        Value = v.bytes;
        return true;
    case platform::RegType::Integer:
        Value = QByteArray::number(qlonglong(v.integer));
        return true;
    default:
        return false; // the program keeps no binary values among its settings
    }
}

} // namespace

bool BuildExportList(const TKeyValues& MainKeys, QList<QByteArray>& List) {
    List.clear();
    platform::RegistryKey key;
    if (Krutils::RegistryKeyPath.isEmpty()) Krutils::RegistryKeyPath = Krutils::DefaultRegistryKeyPath;
    QList<QByteArray> names;
    if (!key.open(Krutils::RegistryRootKey.load(), Krutils::RegistryKeyPath, true) || !key.valueNames(names))
        return false;

    List << QByteArrayLiteral("[Main]");
    // Names are kept in lower case because the store ignores case: "Width" in MainKeys also keeps
    // a stored "WIDTH" out of the list.
    QSet<QByteArray> listed;
    for (const auto& [k, v] : MainKeys) {
        List << line(k, v);
        listed.insert(k.toLower());
    }
    for (const QByteArray& name : names) {
        if (name.isEmpty() || listed.contains(name.toLower()) || claimedByPrefix(name)) continue;
        // A listed value is exported whole; its stored pieces would overwrite
        // parts of it on import.
        const bool piece = std::any_of(MainKeys.cbegin(), MainKeys.cend(),
                                       [&](const auto& kv) { return continues(name, kv.first); });
        QByteArray value;
        if (piece || !stringOf(key, name, value)) continue;
        List << line(name, value);
        listed.insert(name.toLower());
    }
    List << QByteArray();

    for (const TPrefixSection& s : PrefixSections) {
        List << '[' + QByteArray(s.Section) + ']';
        const QByteArray prefix(s.Prefix);
        for (const QByteArray& name : names) {
            QByteArray value;
            if (name.size() > prefix.size() && name.startsWith(prefix) && stringOf(key, name, value))
                List << line(name, value);
        }
        List << QByteArray();
    }
    return true;
}

bool Importable(const QByteArray& Section, const QByteArray& Key) {
    const QByteArray key = Key.toLower();
    if (Section.compare("Main", Qt::CaseInsensitive) == 0) {
        // "opt" would be stored with pieces named "opt_", "opt__", ...
        const QByteArray pieces = key + '_';
        // One test covers both rules: "opt_a" gives "opt_a_" and "opt" gives "opt_", which both
        // begin with a prefix and are refused, while "option" gives "option_" and passes.
        return !key.isEmpty() &&
               std::none_of(PrefixSections.cbegin(), PrefixSections.cend(),
                            [&](const TPrefixSection& s) { return pieces.startsWith(s.Prefix); });
    }
    if (std::none_of(ImportSections.cbegin(), ImportSections.cend(),
                     [&](const char* s) { return Section.compare(s, Qt::CaseInsensitive) == 0; }))
        return false;
    // The key is already in lower case, so the prefixes in the table have to be lower case too.
    // Under "FileMasks", "MSK_a" passes, and a bare "msk_" fails the size test.
    for (const TPrefixSection& s : PrefixSections) {
        const QByteArray prefix(s.Prefix);
        if (Section.compare(s.Section, Qt::CaseInsensitive) == 0)
            return key.size() > prefix.size() && key.startsWith(prefix);
    }
    return false;
}

void ImportSection(TKrMemIniFile& File, const QByteArray& Section, Krutils::SettingsBatch& Batch) {
    QList<QByteArray> keys;
    File.ReadSection(Section, keys);
    // Filtering comes first, so a refused name cannot slip in as a piece of an accepted key.
    keys.removeIf([&](const QByteArray& k) { return !Importable(Section, k); });
    QSet<QByteArray> present, pieces;
    for (const QByteArray& k : keys)
        present.insert(k.toLower());
    // Any multiple of the limit counts, so a value already longer than one piece can still have
    // followers. An empty value ends a chain; without that test its remainder 0 would read as
    // full.
    const auto full = [](const QByteArray& v) {
        return !v.isEmpty() && v.size() % Krutils::MaxSettingValueLength == 0;
    };
    // The store reads a value on under key + "_" while each piece is full;
    // those pieces belong to the key before them.
    for (const QByteArray& k : keys) {
        // This pass only collects names, because a file may list "k_" before "k" and the writing
        // pass must already know that it is a piece. If "k" is one byte short of the limit, "k_"
        // stays a key of its own.
        QByteArray v = File.ReadString(Section, k, QByteArray()), next = k + '_';
        while (full(v) && present.contains(next.toLower())) {
            pieces.insert(next.toLower());
            v = File.ReadString(Section, next, QByteArray());
            next += '_';
        }
    }
    for (const QByteArray& k : keys) {
        if (k.isEmpty() || pieces.contains(k.toLower())) continue;
        QByteArray v = File.ReadString(Section, k, QByteArray()), next = k + '_', piece = v;
        while (full(piece) && present.contains(next.toLower())) {
            piece = File.ReadString(Section, next, QByteArray());
            v += piece;
            next += '_';
        }
        Batch.Write(k, v, Section);
    }
}

QString ImportRefusal(const QString& FileName) {
    const platform::PathTrust trust = platform::checkTrustedPath(FileName);
    return trust.trusted ? QString() : platform::untrustedPathText(FileName, trust);
}

namespace {

QString accountName(uid_t Uid) {
    QString name, domain;
    return platform::lookupAccountSid(platform::userSid(Uid), name, domain) ? name : QString::number(Uid);
}

// The entry FileName names, with the links of its folders resolved as the
// trust check resolves them.
QString entryOf(const QString& FileName) {
    // A name without a slash lies in "." and "/x" lies in "/". Only the folder is resolved; the
    // last part stays as given, so a link at the name itself is compared as the link, not as its
    // target.
    const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : FileName.left(slash);
    const QString resolved = platform::resolvedPath(folder);
    return platform::cleanPath(resolved + QLatin1Char('/') + FileName.mid(slash + 1));
}

} // namespace

QString ExportRefusal(const QString& FileName) {
    const platform::PathTrust trust = platform::checkTrustedPath(FileName);
    if (trust.trusted) return QString();
    const bool entryItself = trust.culprit == entryOf(FileName);
    // Both exceptions rely on WriteExportFile replacing the entry instead of writing into it. They
    // do not apply when the culprit is a folder on the way, because whoever controls that folder
    // can swap the name again.
    if (entryItself &&
        (trust.missingInSharedFolder || (trust.openToOthers && !trust.foreignOwner && !trust.link)))
        return QString();
    QString what;
    if (trust.tooManyLinks) {
        what = QStringLiteral("führt über zu viele symbolische Verknüpfungen");
    } else if (trust.missingInSharedFolder) {
        what = QStringLiteral("fehlt in einem Ordner, in dem jeder Dateien anlegen darf");
    } else {
        QStringList reasons;
        if (trust.foreignOwner)
            reasons << QStringLiteral("gehört dem Konto %1").arg(accountName(trust.owner));
        if (trust.openToOthers) reasons << QStringLiteral("ist für andere beschreibbar");
        what = reasons.join(QStringLiteral(" und "));
    }
    return QStringLiteral(
               "Die Einstellungen werden nicht in %1 gespeichert: %2 %3, ein anderes Konto könnte "
               "bestimmen, welche Datei überschrieben wird. Bitte wählen Sie einen Ordner, den nur "
               "Sie ändern können.")
        .arg(FileName, trust.culprit, what);
}

bool WriteExportFile(const QString& FileName, const QList<QByteArray>& Lines) {
    QByteArray content;
    for (const QByteArray& l : Lines)
        content += l + "\r\n";
    // The lines can hold run-as passwords, so the file gets mode 0600, and keepMode is off so that
    // an older file's wider mode is not carried over.
    platform::DurableOptions options;
    options.newFileMode = 0600;
    options.keepMode = false;
    // A link planted at the name must not make us overwrite the file it
    // points to.
    options.link = platform::LinkAtTarget::Replace;
    platform::DurableFile file;
    return file.open(FileName, options) && file.write(content) && file.commit();
}

} // namespace SettingsExport
