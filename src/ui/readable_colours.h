#pragma once

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// The colours of words that must be read, not only seen: errors and warnings, in shades that
// keep at least 4.5:1 against the style's backgrounds of the theme they are drawn in. The style's
// plain red and amber do not (3.6:1 and 1.6:1 at their worst).
class ReadableColours : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ReadableColours(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static QColor error(bool dark);
    Q_INVOKABLE static QColor warning(bool dark);

    // The contrast ratio of two colours as accessibility guidelines define it, 1 to 21.
    static double contrast(const QColor &first, const QColor &second);
};
