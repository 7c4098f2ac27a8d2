// Captions and separators over the engine's viewports: geometry for every
// layout and for a maximized viewport, activation and maximize signals, the
// view drop-down.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "GuiTestSupport.h"
#include "GuiViewer/src/host/ExpectImpl.h"
#include "GuiViewer/src/ViewportCaption.h"
#include "GuiViewer/src/ViewportSplitter.h"
#include "platform/MessageSink.h"
#include "scene/vkoViewport.h"

namespace {

using guitest::HostFixture;

class SplitterTest : public HostFixture {
protected:
    // The splitter and its captions are reached through the widget each time, never kept.
    ViewportSplitter* splitter() { return widget->getSplitter(); }
    ViewportCaption* caption(int n) { return splitter()->caption(n); }
    // Lays out GUI layout index i in the widget and its viewer alike.
    void Layout(int index, int maximized = -1) {
        // The engine gets its layout through the GUI layout's name at the same index, so the
        // widget's index and the engine's layout number need not be the same.
        viewer->ApplyLayout(EngineProcess::engineLayoutOf(EngineProcess::layoutNames()[index]));
        widget->setViewportLayout(index);
        // Only a positive number maximizes the engine's viewport; with the default -1 the engine
        // keeps what ApplyLayout gave it.
        if (maximized > 0) {
            viewer->SetCurrentViewportByNumber(maximized);
            viewer->SetMaximized(true);
        }
        // Always called, so Layout(i) without a second argument tells the widget that no viewport
        // is maximized; the tests restore the layout this way.
        widget->setMaximizedViewport(maximized);
    }
    // Each shown viewport has its caption exactly on the strip above it.
    void ExpectCaptionsOverViewports(const char* what) {
        SCOPED_TRACE(what);
        // The engine counts rows from the bottom and the widget from the top, so the window height
        // converts between them.
        const int h = viewer->windowHeight;
        for (int n = 1; n <= 4; ++n) {
            vkoViewport* vp = viewer->FindViewportByNumber(n);
            ASSERT_NE(vp, nullptr);
            ViewportCaption* c = caption(n);
            // A caption must be shown exactly when its viewport is; isVisibleTo checks this
            // relative to the widget, not to the screen.
            EXPECT_EQ(c->isVisibleTo(widget.get()), bool(vp->isVisibleFlag)) << "caption " << n;
            if (!vp->isVisibleFlag) continue;
            int x, y, w, vh;
            vp->pixelRectangle(x, y, w, vh);
            const QRect g = c->geometry();
            EXPECT_NEAR(g.x(), x, 1) << "caption " << n;
            // The caption is expected to be one pixel wider than its viewport, within one pixel;
            // the maximized test's 641-wide caption over a 640-wide window fits this rule.
            EXPECT_NEAR(g.width() - 1, w, 1) << "caption " << n;
            // Worked case: with 20-row captions in a 601-row window, a top viewport whose rows
            // from the bottom end at 581 puts the caption's lower edge at 601 - 581 = 20.
            EXPECT_EQ(g.height(), ViewportSplitter::kCaptionHeight);
            // The caption's lower edge (window rows from the top) meets the
            // viewport's top edge (rows from the bottom).
            EXPECT_NEAR(g.y() + g.height(), h - (y + vh), 1) << "caption " << n;
        }
    }
};

TEST_F(SplitterTest, CaptionsOverTheViewportsOfEveryLayout) {
    ShowAt(801, 601);
    struct Case {
        int index;
        bool horizontal, vertical;
    };
    // Index 0 has one viewport and no separator, 1 puts two side by side (vertical separator
    // only), 2 stacks two (horizontal only), and 3 to 7 use both.
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true},
                          {4, true, true},   {5, true, true},  {6, true, true},  {7, true, true}};
    for (const Case& c : cases) {
        Layout(c.index);
        const std::string name = EngineProcess::layoutNames()[c.index].toStdString();
        ExpectCaptionsOverViewports(name.c_str());
        EXPECT_EQ(splitter()->horizontalSeparator()->isVisibleTo(widget.get()), c.horizontal) << name;
        EXPECT_EQ(splitter()->verticalSeparator()->isVisibleTo(widget.get()), c.vertical) << name;
    }
    // Side by side in an 801-pixel-wide widget: 399 pixels each, at 0 and 403.
    Layout(1);
    EXPECT_EQ(caption(1)->geometry(), QRect(0, 0, 399, 20));
    // Caption 2 starts 4 pixels after caption 1's 399, so the vertical separator's 4 columns, 399
    // to 402, lie between them.
    EXPECT_EQ(caption(2)->geometry(), QRect(403, 0, 399, 20));
    // The vertical separator runs the full 601-row height, over the caption strip as well.
    EXPECT_EQ(splitter()->verticalSeparator()->geometry(), QRect(399, 0, 4, 601));
    // Four quarters: the separators cross in the middle of the gaps.
    Layout(7);
    // The horizontal separator takes rows 299 to 302 over the full width; caption 3 starts right
    // below it at row 303 and right of the vertical gap at column 403, the lower right quarter.
    EXPECT_EQ(splitter()->horizontalSeparator()->geometry(), QRect(0, 299, 801, 4));
    EXPECT_EQ(caption(3)->geometry(), QRect(403, 303, 399, 20));
}

TEST_F(SplitterTest, MaximizedViewportHasTheOnlyCaption) {
    ShowAt(640, 480);
    Layout(7, 3);
    ExpectCaptionsOverViewports("viewport 3 maximized");
    // The maximized caption spans the window from column 0 and is one pixel wider than the
    // 640-wide window, as the per-viewport rule above allows.
    EXPECT_EQ(caption(3)->geometry(), QRect(0, 0, 641, 20));
    for (int n : {1, 2, 4}) EXPECT_FALSE(caption(n)->isVisibleTo(widget.get())) << n;
    EXPECT_FALSE(splitter()->horizontalSeparator()->isVisibleTo(widget.get()));
    EXPECT_FALSE(splitter()->verticalSeparator()->isVisibleTo(widget.get()));
    // Layout(7) passes -1, so the widget leaves the maximized state and all four captions must sit
    // over their viewports again.
    Layout(7);
    ExpectCaptionsOverViewports("restored");
}

TEST_F(SplitterTest, CaptionSignals) {
    ShowAt(600, 400);
    Layout(7);
    QSignalSpy activated(widget.get(), &ViewerQtWidget::viewportActivated);
    QSignalSpy maximized(widget.get(), &ViewerQtWidget::viewportMaximized);
    QSignalSpy rightClick(widget.get(), &ViewerQtWidget::rightClick);
    // Between the view button and the maximize button.
    const QPoint free(caption(2)->width() / 2, 10);
    // A left click on the caption's free part emits viewportActivated with 2 as its first
    // argument.
    QTest::mouseClick(caption(2), Qt::LeftButton, {}, free);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).toInt(), 2);
    // A right click on the same spot is reported once as rightClick; its arguments are not
    // checked.
    QTest::mouseClick(caption(2), Qt::RightButton, {}, free);
    EXPECT_EQ(rightClick.count(), 1);

    // A double click on the free part asks for viewport 4 to be maximized; takeFirst empties the
    // spy, so each later check expects a count of 1 again.
    QTest::mouseDClick(caption(4), Qt::LeftButton, {}, free);
    ASSERT_EQ(maximized.count(), 1);
    EXPECT_EQ(maximized.takeFirst().at(0).toInt(), 4);
    // The button is found by its object name, so the lookup depends on that exact name.
    auto* maximize = caption(4)->findChild<QToolButton*>("Maximize/Restore Button");
    ASSERT_NE(maximize, nullptr);
    EXPECT_EQ(maximize->toolTip(), "Maximize view");
    // The maximize button makes the same request as the double click: viewportMaximized with 4.
    QTest::mouseClick(maximize, Qt::LeftButton);
    ASSERT_EQ(maximized.count(), 1);
    EXPECT_EQ(maximized.takeFirst().at(0).toInt(), 4);

    // Maximized, the caption asks for the restore and changes nothing itself.
    widget->setMaximizedViewport(4);
    // The tooltip follows setMaximizedViewport, without any click.
    EXPECT_EQ(maximize->toolTip(), "Restore views");
    QTest::mouseDClick(caption(4), Qt::LeftButton, {}, free);
    ASSERT_EQ(maximized.count(), 1);
    // While maximized, the double click emits -1; caption 4 stays maximized and caption 1 stays
    // hidden until the widget itself is told otherwise.
    EXPECT_EQ(maximized.takeFirst().at(0).toInt(), -1);
    EXPECT_TRUE(caption(4)->isMaximized());
    EXPECT_FALSE(caption(1)->isVisibleTo(widget.get()));

    // One viewport: no maximize button, and a double click does nothing.
    Layout(0);
    // With one viewport the maximize button is hidden; the count below is 0 because every earlier
    // emission was taken out of the spy.
    EXPECT_FALSE(caption(1)->findChild<QToolButton*>("Maximize/Restore Button")->isVisibleTo(caption(1)));
    QTest::mouseDClick(caption(1), Qt::LeftButton, {}, free);
    EXPECT_EQ(maximized.count(), 0);
}

TEST_F(SplitterTest, ActiveCaptionColours) {
    ShowAt(600, 400);
    Layout(7);
    // This both marks caption 3 and makes viewport 3 the engine's current one, as the
    // ViewportNumber check below shows.
    widget->setActiveViewport(3);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(caption(n)->isActive(), n == 3);
        // Active caption: grey 192 background and black text; inactive ones: white background and
        // grey 160 text.
        EXPECT_EQ(caption(n)->palette().color(QPalette::Window), n == 3 ? QColor(192, 192, 192) : QColor(Qt::white));
        EXPECT_EQ(caption(n)->palette().color(QPalette::WindowText), n == 3 ? QColor(Qt::black) : QColor(160, 160, 160));
    }
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 3);
    // No viewport 9: the engine keeps viewport 3, the captions follow anyway.
    widget->setActiveViewport(9);
    EXPECT_EQ(viewer->ViewportNumber(nullptr), 3);
    // The captions drop their active mark even though the engine refused viewport 9.
    for (int n = 1; n <= 4; ++n) EXPECT_FALSE(caption(n)->isActive());
}

TEST_F(SplitterTest, ViewDropDown) {
    ShowAt(600, 400);
    Layout(7);
    // Six view names: four of the form "View n" and two others, mixed in this order.
    widget->setViewNames({"View 1", "Top", "View 2", "View 3", "Side", "View 4"});
    widget->setViewportLabel(2, "Top");
    // An empty label makes the caption fall back to the viewport's own "View 3" name.
    widget->setViewportLabel(3, "");
    EXPECT_EQ(caption(3)->text(), "View 3");
    QSignalSpy activated(widget.get(), &ViewerQtWidget::viewportActivated);
    QSignalSpy chosen(widget.get(), &ViewerQtWidget::customViewSelected);

    // Fills a caption's drop-down by emitting aboutToShow, as opening it would, and returns the
    // action texts in order.
    auto items = [&](int n) {
        QMenu* menu = caption(n)->findChild<QToolButton*>("Viewport Arrow")->menu();
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction* a : menu->actions()) texts << a->text();
        return texts;
    };
    // Expected order: the "View n" names first, then the others in their given order, leaving out
    // the name the viewport itself shows (Top for 2, View 3 for 3).
    EXPECT_EQ(items(2), QStringList({"View 1", "View 2", "View 3", "View 4", "Side"}));
    EXPECT_EQ(items(3), QStringList({"View 1", "View 2", "View 4", "Top", "Side"}));
    // Each aboutToShow also activates that caption's viewport, so the two menus give 2 and then 3.
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.at(1).at(0).toInt(), 3);

    QMenu* menu = caption(3)->findChild<QToolButton*>("Viewport Arrow")->menu();
    // Action 3 of caption 3's menu is "Top", going by the list checked above.
    menu->actions().at(3)->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 3);
    // customViewSelected carries the viewport number first and the chosen name second.
    EXPECT_EQ(chosen.at(0).at(1).toString(), "Top");

    // A label for a viewport that does not exist is reported, not shown,
    // and without a modal box.
    platform::MessageRecorder messages;
    // The count is taken first, so exactly one new expectation failure can be checked.
    const int failures = qor::ExpectImpl::failureCount();
    widget->setViewportLabel(5, "Nowhere");
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(qor::ExpectImpl::failureCount(), failures + 1);
    // The failure text names the 1 to 4 range check on the viewport number.
    EXPECT_NE(qor::ExpectImpl::lastFailure().find("Expectation failed: n >= 1 && n <= 4"), std::string::npos);
    for (int n = 1; n <= 4; ++n) EXPECT_NE(caption(n)->text(), "Nowhere");
}

}  // namespace
