// The style that keeps its standard icons: what it hands out is what the application's own style
// makes, in either direction, whether asked for the first time or again.
#include "FrameworkTestSupport.h"

#include "platform/qctrl/StandardIcons.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage Picture(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(StandardIconsTest, KeptIconsAreTheStylesOwnInEitherDirection) {
    test::gEnsureQtApplication();
    const QString name = QApplication::style()->name();
    const std::unique_ptr<QStyle> own(QStyleFactory::create(name));
    ASSERT_NE(own, nullptr);
    qctrl::gKeepStandardIcons();
    QStyle* const kept = QApplication::style();
    qctrl::gKeepStandardIcons(); // a second call keeps the style in place
    ASSERT_EQ(QApplication::style(), kept);
    auto* proxy = qobject_cast<QProxyStyle*>(kept);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name(), name);

    // Arrows point the other way from right to left: a kept icon must not cross over.
    const QStyle::StandardPixmap icons[] = {QStyle::SP_ArrowBack, QStyle::SP_ArrowForward,
                                            QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarMenuButton,
                                            QStyle::SP_ToolBarHorizontalExtensionButton};
    ASSERT_NE(Picture(own->standardIcon(QStyle::SP_ArrowBack)), Picture(own->standardIcon(QStyle::SP_ArrowForward)));
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight}) {
        QGuiApplication::setLayoutDirection(direction);
        for (const QStyle::StandardPixmap icon : icons) {
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(Picture(kept->standardIcon(icon)), Picture(own->standardIcon(icon)))
                    << "icon " << icon << " direction " << direction << " round " << round;
            }
        }
    }

    // An option's direction decides over the application's.
    QStyleOption option;
    option.direction = Qt::RightToLeft;
    EXPECT_EQ(Picture(kept->standardIcon(QStyle::SP_ArrowBack, &option)),
              Picture(own->standardIcon(QStyle::SP_ArrowBack, &option)));
    option.direction = Qt::LeftToRight;
    EXPECT_EQ(Picture(kept->standardIcon(QStyle::SP_ArrowBack, &option)),
              Picture(own->standardIcon(QStyle::SP_ArrowBack, &option)));
}

} // namespace
