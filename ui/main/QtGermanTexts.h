#pragma once
// Qt's own texts (the buttons and labels of its file, folder and print
// windows, the menus of its edit fields) in German, like the program's own.
// Header only: the service program's window module links nothing but Qt.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtGermanTexts {

// Loads Qt's German catalogue for App; false when it is not installed, and
// Qt's texts then stay English.
inline bool Install(QCoreApplication& App) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&App);
    if ((translator->load(QStringLiteral("qt_de"), folder) || translator->load(QStringLiteral("qtbase_de"), folder)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace QtGermanTexts
