#pragma once

#include <stdexcept>
#include <vector>

#include <QString>
#include <QStringList>

namespace vycisti {

// A style resource whose first line does not name a style.
class InvalidStyleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The styles carried as Qt resources: each style sheet in the resource folder names itself
// on its first line ("/* vycisti style: Auric */").  A style is applied to the whole
// application, over the Fusion style.
class StyleManager {
public:
    explicit StyleManager(QString resourceFolder = QStringLiteral(":/styles"));

    // The names of the styles found.  Throws InvalidStyleError where a resource of the folder
    // holds no valid style.
    QStringList styleNames();

    // Applies the style of that name, letter case aside.  Where there is none, shows
    // "Style '<name>' not found" if asked to and returns false; the look stays as it was.
    // Throws InvalidStyleError as styleNames() does.
    bool TrySetStyle(const QString& name, bool showErrorDialog);

    // The name of the style applied last; empty before.
    const QString& activeStyleName() const { return m_active; }

    // The name a style sheet gives itself on its first line; empty where it gives none.
    static QString styleNameOf(const QString& styleSheet);

private:
    struct Style {
        QString name;
        QString sheet;
    };

    // Loads every style resource of the folder, on first use.
    void discover();

    QString m_folder;
    bool m_discovered = false;
    std::vector<Style> m_styles;
    QString m_active;
};

} // namespace vycisti
