/*
 * Reads the style sheets of a resource folder, fills in their palette colours and applies one to
 * the whole application by name. Listing and applying both start with discover(), which fills
 * m_styles and does nothing more once a scan has succeeded. Duplicates are dropped and names
 * looked up without regard to letter case, so a name matches at most one entry.
 */
#include "ui/stylemanager.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStyleFactory>

#include "ui/auricpalette.h"
#include "ui/messagebox.h"

namespace vycisti {

namespace {

// The palette's colours in place of their names: "@face@" becomes "#f1ece1".
QString withPalette(QString sheet) {
    if (!sheet.contains(QLatin1Char('@')))
        return sheet;
    for (const auric::NamedColour& colour : auric::palette) {
        // The closing @ keeps a name from matching the start of a longer one.
        const QString name =
            QLatin1Char('@') + QLatin1String(colour.name.data(), colour.name.size()) + QLatin1Char('@');
        // Padded with zeros to six hex digits: 0x1a2b gives "#001a2b", where "#1a2b" would be
        // another colour.
        sheet.replace(name, QStringLiteral("#%1").arg(colour.colour, 6, 16, QLatin1Char('0')));
    }
    return sheet;
}

} // namespace

StyleManager::StyleManager(QString resourceFolder) : m_folder(std::move(resourceFolder)) {}

QString StyleManager::styleNameOf(const QString& styleSheet) {
    // Without the multiline option ^ matches only at the very start of the sheet. The lazy capture
    // leaves out blanks before the closing mark but keeps those inside a name.
    static const QRegularExpression header(
        QStringLiteral(R"(^/\*[ \t]*vycisti style:[ \t]*(\S[^\r\n]*?)[ \t]*\*/)"));
    const auto match = header.match(styleSheet);
    return match.hasMatch() ? match.captured(1) : QString();
}

void StyleManager::discover() {
    if (m_discovered)
        return;
    // Sorted by resource name, so that the first of two styles with one name always wins.
    const QDir folder(m_folder);
    for (const QString& entry : folder.entryList(QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(entry);
        QFile file(path);
        QString sheet;
        // A resource that cannot be opened leaves the sheet empty, and so ends in the same error
        // as one without a name.
        if (file.open(QIODevice::ReadOnly))
            sheet = QString::fromUtf8(file.readAll());
        const QString name = styleNameOf(sheet);
        if (name.isEmpty())
            throw InvalidStyleError("The resource " + path.toStdString() + " holds no valid style");
        const bool known = std::any_of(m_styles.begin(), m_styles.end(), [&](const Style& style) {
            return style.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            m_styles.push_back({name, withPalette(sheet)});
    }
    // Set only after a full scan: after a throw the next call scans again, and the styles already
    // stored are skipped as known.
    m_discovered = true;
}

QStringList StyleManager::styleNames() {
    discover();
    QStringList names;
    for (const Style& style : m_styles)
        names << style.name;
    return names;
}

bool StyleManager::TrySetStyle(const QString& name, bool showErrorDialog) {
    discover();
    const auto style = std::find_if(m_styles.begin(), m_styles.end(), [&](const Style& candidate) {
        return candidate.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (style == m_styles.end()) {
        if (showErrorDialog)
            showStyleNotFoundBox(name);
        return false;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qApp->setStyleSheet(style->sheet);
    // The sheet's own spelling is kept: asking for "auric" stores "Auric".
    m_active = style->name;
    return true;
}

} // namespace vycisti
