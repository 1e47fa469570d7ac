#include "platform/qctrl/StandardIcons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace qctrl {
namespace {

class TIconKeepingStyle : public QProxyStyle {
public:
    explicit TIconKeepingStyle(QStyle* pBase) : QProxyStyle(pBase) {}

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* pOption, const QWidget* pWidget) const override {
        // The pictures depend on the direction, the pixel ratio and the icon theme only, not on
        // an option's state or palette (a new widget's palette is a new one, which would keep a
        // copy per widget).
        const qreal ratio = pWidget != nullptr ? pWidget->devicePixelRatioF() : qApp->devicePixelRatio();
        const bool rightToLeft =
            pOption != nullptr ? pOption->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        const TKey key{static_cast<int>(icon), rightToLeft, ratio, QIcon::themeName()};
        const auto found = mIcons.constFind(key);
        if (found != mIcons.constEnd()) return found.value();
        QIcon made = QProxyStyle::standardIcon(icon, pOption, pWidget);
        mIcons.insert(key, made);
        return made;
    }

private:
    struct TKey {
        int icon;
        bool rightToLeft;
        qreal ratio;
        QString theme;
        bool operator==(const TKey& other) const {
            return icon == other.icon && rightToLeft == other.rightToLeft && ratio == other.ratio &&
                   theme == other.theme;
        }
    };
    friend size_t qHash(const TKey& key, size_t seed) {
        return qHashMulti(seed, key.icon, key.rightToLeft, key.ratio, key.theme);
    }
    mutable QHash<TKey, QIcon> mIcons;
};

} // namespace

void gKeepStandardIcons() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || dynamic_cast<TIconKeepingStyle*>(QApplication::style()) != nullptr) return;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (base == nullptr) return;
    QApplication::setStyle(new TIconKeepingStyle(base));
}

} // namespace qctrl
