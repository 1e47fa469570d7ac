#include "simulation/CResizableBar.h"

#include "platform/mfc/QtBridge.h"
#include "platform/mfc/SysColor.h"
#include "platform/mfc/WinApp.h"

#include <QCursor>
#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// The tracker line: a pen of this width, dash-dot, in the grey of disabled text.
constexpr int kTrackerWidth = 4;
// The allowance a docked bar adds along its dock bar: the bar has no border of its own here (the
// dock draws its frame), so a docked bar is exactly as long as the view area or its dock bar.
constexpr int kBorderAllowance = 0;
// The mouse-message flag of a held left button (MK_LBUTTON).
constexpr UINT kLeftButtonDown = 0x0001;

// The tracker over the frame: a widget that covers the frame, lets the mouse through and paints
// only the line (not every paint device can draw inverted lines).
class TTrackerLine final : public QWidget {
public:
    explicit TTrackerLine(QWidget* pFrame) : QWidget(pFrame) {
        setObjectName("ResizableBarTracker");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    void ShowLine(QLine line) {
        mLine = line;
        setGeometry(parentWidget()->rect());
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(
            QPen(mfc::gToQColor(GetSysColor(COLOR_GRAYTEXT)), kTrackerWidth, Qt::DashDotLine));
        painter.drawLine(mLine);
    }

private:
    QLine mLine;
};

// Shows the sizing cursor over the drag zone and hands its mouse events to the bar: a cursor set
// on the bar itself would show over all its controls too.
class TSplitterGrip final : public QWidget {
public:
    TSplitterGrip(QWidget* pBarWidget, CResizableBar* pBar) : QWidget(pBarWidget), mpBar(pBar) {
        setObjectName("ResizableBarGrip");
        hide();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) mpBar->OnLButtonDown(Flags(event), ToBar(event));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        mpBar->OnMouseMove(Flags(event), ToBar(event));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) mpBar->OnLButtonUp(Flags(event), ToBar(event));
    }

private:
    static UINT Flags(const QMouseEvent* event) {
        return (event->buttons() & Qt::LeftButton) ? kLeftButtonDown : 0;
    }
    CPoint ToBar(const QMouseEvent* event) const {
        const QPoint p = mapToParent(event->position().toPoint());
        return CPoint(p.x(), p.y());
    }
    CResizableBar* mpBar;
};

} // namespace

// The bar's links to its Qt widgets: the dock's moves and the bar's resizes reach the bar.
class CResizableBar::TQtLink final : public QObject {
public:
    explicit TQtLink(CResizableBar* pBar) : mpBar(pBar) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize) return false;
        if (watched == mpBar->GetWidget())
            mpBar->OnBarResized();
        else if (watched == mView)
            mpBar->OnViewResized();
        return false;
    }

    CResizableBar* mpBar;
    QPointer<QDockWidget> mDock;
    QPointer<TTrackerLine> mTracker;
    QPointer<TSplitterGrip> mGrip;
    QPointer<QWidget> mView; // the view area, whose size the docked layout follows
    QSize mMinimum;         // the bar's own minimum, for the direction the dock does not hold
    bool mbHolding = false; // the floating bar is being set back to its size
};

IMPLEMENT_DYNAMIC(CResizableBar, CDialogBar)

CResizableBar::CResizableBar() = default;

CResizableBar::~CResizableBar() {
    if (mpLink) {
        if (mnTracking && GetWidget() != nullptr) GetWidget()->releaseMouse();
        // Both would call a bar that is gone; the bar's window goes later.
        delete mpLink->mGrip.data();
        delete mpLink->mTracker.data();
    }
}

BOOL CResizableBar::Create(CWnd* pParentWnd, CSize initialSize) {
    if (!Create(pParentWnd, kTemplateId, CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP | CBRS_SIZE_DYNAMIC,
                kBarId))
        return FALSE;
    if (initialSize.cx != 0 || initialSize.cy != 0) SetCurrentSize(initialSize);
    return TRUE;
}

BOOL CResizableBar::Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID) {
    if (!CDialogBar::Create(pParentWnd, nIDTemplate, nStyle, nID)) return FALSE;
    mszTemplate = m_sizeDefault;
    mszCurrent = mszTemplate;
    Link();
    return TRUE;
}

void CResizableBar::Link() {
    QWidget* bar = GetWidget();
    if (bar == nullptr) return;
    mpLink = std::make_unique<TQtLink>(this);
    mpLink->mMinimum = bar->minimumSize();
    mpLink->mDock = qobject_cast<QDockWidget*>(mpDock);
    mpLink->mGrip = new TSplitterGrip(bar, this);
    bar->installEventFilter(mpLink.get());
    // The frame lays out the view area and the bar in one pass, in no promised order: the bar
    // is laid out again when the view area has its size too.
    if (QMainWindow* window = m_pDockSite ? m_pDockSite->GetMainWindowWidget() : nullptr) {
        mpLink->mView = window->centralWidget();
        if (mpLink->mView) mpLink->mView->installEventFilter(mpLink.get());
    }
    if (QDockWidget* dock = mpLink->mDock) {
        QObject::connect(dock, &QDockWidget::topLevelChanged, mpLink.get(), [this]() { HoldSize(); });
        QObject::connect(dock, &QDockWidget::dockLocationChanged, mpLink.get(),
                         [this]() { HoldSize(); });
    }
    HoldSize();
}

void CResizableBar::SetCurrentSize(CSize size) {
    mszCurrent = size;
    HoldSize();
}

TeDockSide CResizableBar::GetDockSide() const {
    switch (GetDockBarID()) {
    case AFX_IDW_DOCKBAR_TOP:
        return TeDockSide::Top;
    case AFX_IDW_DOCKBAR_BOTTOM:
        return TeDockSide::Bottom;
    case AFX_IDW_DOCKBAR_LEFT:
        return TeDockSide::Left;
    case AFX_IDW_DOCKBAR_RIGHT:
        return TeDockSide::Right;
    default:
        return TeDockSide::None;
    }
}

void CResizableBar::HoldSize() {
    QWidget* bar = GetWidget();
    if (!mpLink || bar == nullptr) return;
    mpLink->mbHolding = true;
    bar->setMinimumSize(mpLink->mMinimum);
    bar->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const TeDockSide side = GetDockSide();
    QDockWidget* dock = mpLink->mDock;
    auto* window = m_pDockSite ? m_pDockSite->GetMainWindowWidget() : nullptr;
    if (gIsHorizontalSide(side)) {
        const int chrome = dock ? dock->height() - bar->height() : 0;
        bar->setFixedHeight(mszCurrent.cy);
        // Before the bar has a size there is nothing to hold, and the window refuses a zero.
        if (window && dock && mszCurrent.cy + chrome > 0)
            window->resizeDocks({dock}, {mszCurrent.cy + chrome}, Qt::Vertical);
    } else if (side != TeDockSide::None) {
        const int chrome = dock ? dock->width() - bar->width() : 0;
        bar->setFixedWidth(mszCurrent.cx);
        if (window && dock && mszCurrent.cx + chrome > 0)
            window->resizeDocks({dock}, {mszCurrent.cx + chrome}, Qt::Horizontal);
    } else if (dock && dock->isFloating() && m_sizeDefault.cx > 0 && m_sizeDefault.cy > 0) {
        dock->resize(dock->size() - bar->size() + QSize(m_sizeDefault.cx, m_sizeDefault.cy));
    }
    mpLink->mbHolding = false;
    PlaceGrip();
}

void CResizableBar::PlaceGrip() {
    TSplitterGrip* grip = mpLink ? mpLink->mGrip.data() : nullptr;
    if (grip == nullptr) return;
    CRect client;
    GetClientRect(&client);
    const TeDockSide side = GetDockSide();
    const CRect zone = gSplitterZone(side, client);
    if (zone.IsRectEmpty()) {
        grip->hide();
        return;
    }
    grip->setCursor(gIsHorizontalSide(side) ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    grip->setGeometry(mfc::gToQRect(zone));
    grip->raise(); // above the controls the bar lays out
    grip->show();
}

void CResizableBar::OnBarResized() {
    QWidget* bar = GetWidget();
    if (bar == nullptr) return;
    PlaceGrip();
    if (IsFloating()) {
        if (mpLink->mbHolding) return;
        // The user sized the floating bar: each changed length is a layout question.
        if (bar->height() != m_sizeDefault.cy)
            CalcDynamicLayout(bar->height(), LM_LENGTHY | LM_COMMIT);
        if (bar->width() != m_sizeDefault.cx) CalcDynamicLayout(bar->width(), LM_COMMIT);
        if (bar->size() != QSize(m_sizeDefault.cx, m_sizeDefault.cy)) HoldSize();
        return;
    }
    const TeDockSide side = GetDockSide();
    if (side != TeDockSide::None) CalcFixedLayout(TRUE, gIsHorizontalSide(side));
}

void CResizableBar::OnViewResized() {
    const TeDockSide side = GetDockSide();
    if (!IsFloating() && side != TeDockSide::None) CalcFixedLayout(TRUE, gIsHorizontalSide(side));
}

CSize CResizableBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    TFixedLayoutQuestion question;
    const int allowance = kBorderAllowance; // read once, before anything is laid out
    CWnd* main = AfxGetMainWnd();
    question.mainWindow = main != nullptr;
    question.floating = IsFloating();
    question.stretch = bStretch;
    question.horizontal = bHorz;
    question.inDockBar = mpDock != nullptr && m_pDockSite != nullptr;
    // The view area: the main window's central widget (its MDI client or view).
    if (auto* window = main ? qobject_cast<QMainWindow*>(main->GetWidget()) : nullptr)
        if (QWidget* view = window->centralWidget())
            question.viewSize = CSize(view->width(), view->height());
    if (mpDock != nullptr && GetWidget() != nullptr) question.dockBarHeight = GetWidget()->height();
    question.borderAllowance = allowance;
    question.defaultSize = m_sizeDefault;
    question.currentSize = mszCurrent;
    const TBarLayout layout = gFixedLayout(question);
    if (layout.reposition) RepositionControls(layout.controls.cx, layout.controls.cy);
    return layout.size;
}

CSize CResizableBar::CalcDynamicLayout(int nLength, DWORD nMode) {
    CSize size = m_sizeDefault;
    if (!gFloatingLayout(size, nLength, nMode,
                         [this](int cx, int cy) { return CanResize(cx, cy) != FALSE; }))
        return CalcFixedLayout(TRUE, (nMode & (LM_HORZ | LM_HORZDOCK)) != 0);
    m_sizeDefault = size;
    if (nMode & LM_COMMIT) {
        Invalidate(TRUE);
        UpdateWindow();
    }
    RepositionControls(m_sizeDefault.cx, m_sizeDefault.cy);
    return m_sizeDefault;
}

BOOL CResizableBar::HitTestSplitter(CPoint point) const {
    CRect client;
    GetClientRect(&client);
    return gHitTestSplitter(GetDockSide(), client, point);
}

int CResizableBar::TrackSize(CPoint point) const {
    CRect bar;
    GetClientRect(&bar);
    CRect frame;
    if (m_pDockSite != nullptr) m_pDockSite->GetClientRect(&frame);
    return gTrackSize(GetDockSide(), point, ToFrame(point), bar, frame,
                      [this](int cx, int cy) {
                          return const_cast<CResizableBar*>(this)->CanResize(cx, cy) != FALSE;
                      });
}

CPoint CResizableBar::ToFrame(CPoint point) const {
    QWidget* bar = GetWidget();
    QWidget* frame = m_pDockSite ? m_pDockSite->GetWidget() : nullptr;
    if (bar == nullptr || frame == nullptr) return point;
    const QPoint p = frame->mapFromGlobal(bar->mapToGlobal(QPoint(point.x, point.y)));
    return CPoint(p.x(), p.y());
}

void CResizableBar::DrawTracker(int nPosition) {
    QWidget* frame = m_pDockSite ? m_pDockSite->GetWidget() : nullptr;
    QWidget* bar = GetWidget();
    if (!mpLink || frame == nullptr || bar == nullptr) return;
    if (nPosition == -1) {
        if (mpLink->mTracker) mpLink->mTracker->hide();
        return;
    }
    mnLastTracker = nPosition;
    if (!mpLink->mTracker) mpLink->mTracker = new TTrackerLine(frame);
    const QPoint topLeft = frame->mapFromGlobal(bar->mapToGlobal(QPoint(0, 0)));
    const QRect area(topLeft, bar->size());
    mpLink->mTracker->ShowLine(mbHorzSplitter
                                   ? QLine(area.left(), nPosition, area.right(), nPosition)
                                   : QLine(nPosition, area.top(), nPosition, area.bottom()));
}

void CResizableBar::OnLButtonDown(UINT nFlags, CPoint point) {
    if (IsFloating() || !HitTestSplitter(point)) {
        CDialogBar::OnLButtonDown(nFlags, point); // the bar's own handling
        return;
    }
    mnTracking = 1;
    const CPoint frame = ToFrame(point);
    mbHorzSplitter = gIsHorizontalSide(GetDockSide());
    GetWidget()->grabMouse(mbHorzSplitter ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    DrawTracker(mbHorzSplitter ? frame.y : frame.x);
}

void CResizableBar::OnMouseMove(UINT nFlags, CPoint point) {
    if (IsFloating() || !mnTracking) {
        CDialogBar::OnMouseMove(nFlags, point);
        return;
    }
    CPoint frame = ToFrame(point);
    if (TrackSize(point) < 0) {
        // Back onto the last tracker line; nothing moves.
        (mbHorzSplitter ? frame.y : frame.x) = mnLastTracker;
        if (QWidget* frameWidget = m_pDockSite ? m_pDockSite->GetWidget() : nullptr)
            QCursor::setPos(frameWidget->mapToGlobal(QPoint(frame.x, frame.y)));
        return;
    }
    DrawTracker(-1);
    DrawTracker(mbHorzSplitter ? frame.y : frame.x);
}

void CResizableBar::OnLButtonUp(UINT nFlags, CPoint point) {
    if (!mnTracking) {
        CDialogBar::OnLButtonUp(nFlags, point);
        return;
    }
    mnTracking = 0;
    const TeDockSide side = GetDockSide();
    mbHorzSplitter = gIsHorizontalSide(side);
    DrawTracker(-1);
    GetWidget()->releaseMouse();
    const int size = TrackSize(point);
    if (size < 0) return; // an invalid point changes nothing
    if (mbHorzSplitter)
        mszCurrent.cy = size;
    else
        mszCurrent.cx = size;
    if (m_pDockSite != nullptr) m_pDockSite->RecalcLayout(TRUE);
    HoldSize();
}
