/*
 * Keeps a set of images of one size, stored as ARGB QImages, and paints them through a QPainter
 * passed in place of a device context. The image store exists only between Create and
 * DeleteImageList, and the list's handle is the object's own address, so a null handle means a
 * list that was not created. Draw forwards to DrawEx with the list's own size and background
 * colour. DrawEx fills the cell, copies the stored image, tints the copy for the blend styles and
 * paints it into the cell.
 */
#include "platform/mfc/ImageList.h"

#include "platform/mfc/QtBridge.h"
#include "platform/mfc/SysColor.h"

#include <QImage>
#include <QPainter>

#include <vector>

// Every image in the vector is exactly cx by cy pixels, the size fixed by Create.
struct CImageList::TImages {
    int cx = 0;
    int cy = 0;
    std::vector<QImage> images;
};

CImageList::CImageList() = default;
CImageList::~CImageList() = default;

BOOL CImageList::Create(int cx, int cy, UINT, int nInitial, int) {
    // A second Create while the store exists fails, so DeleteImageList must come first to change
    // the size. A negative nInitial reserves nothing.
    if (cx < 1 || cy < 1 || mpImages) return FALSE;
    mpImages = std::make_unique<TImages>();
    mpImages->cx = cx;
    mpImages->cy = cy;
    mpImages->images.reserve(static_cast<std::size_t>(std::max(nInitial, 0)));
    return TRUE;
}

BOOL CImageList::DeleteImageList() {
    if (!mpImages) return FALSE;
    mpImages.reset();
    return TRUE;
}

HIMAGELIST CImageList::GetSafeHandle() const {
    // The const_cast is needed because the handle type is a non-const pointer to the list.
    return mpImages ? const_cast<CImageList*>(this) : nullptr;
}

int CImageList::GetImageCount() const {
    return mpImages ? static_cast<int>(mpImages->images.size()) : 0;
}

BOOL CImageList::GetIconSize(int* pCx, int* pCy) const {
    if (pCx) *pCx = mpImages ? mpImages->cx : 0;
    if (pCy) *pCy = mpImages ? mpImages->cy : 0;
    return mpImages != nullptr;
}

int CImageList::Add(const std::uint32_t* pPixels) {
    if (!mpImages || pPixels == nullptr) return -1;
    // Reads exactly cx * cy values, so the caller must supply that many. For a 16 x 16 list, 256
    // values are read, and pixel (3, 2) comes from index 2 * 16 + 3 = 35.
    QImage image(mpImages->cx, mpImages->cy, QImage::Format_ARGB32);
    for (int y = 0; y < mpImages->cy; ++y)
        for (int x = 0; x < mpImages->cx; ++x)
            image.setPixel(x, y, pPixels[static_cast<std::size_t>(y * mpImages->cx + x)]);
    mpImages->images.push_back(std::move(image));
    // The new image is last, so indexes count from 0 in the order of adding.
    return static_cast<int>(mpImages->images.size()) - 1;
}

COLORREF CImageList::SetBkColor(COLORREF cr) {
    const COLORREF previous = mBkColor;
    mBkColor = cr;
    return previous;
}

BOOL CImageList::Draw(HDC hDC, int nImage, POINT pt, UINT nStyle) {
    if (!mpImages) return FALSE;
    // CLR_DEFAULT as the foreground makes the blend styles tint with the highlight colour.
    return DrawEx(hDC, nImage, pt, SIZE{mpImages->cx, mpImages->cy}, mBkColor, CLR_DEFAULT,
                  nStyle);
}

BOOL CImageList::DrawEx(HDC hDC, int nImage, POINT pt, SIZE sz, COLORREF clrBk, COLORREF clrFg,
                        UINT nStyle) {
    // hDC must really point to a QPainter, as the header's HDC alias describes.
    auto* painter = static_cast<QPainter*>(hDC);
    if (!mpImages || painter == nullptr || nImage < 0 || nImage >= GetImageCount()) return FALSE;
    // A size of 0 draws the image at its own size.
    const int cx = sz.cx > 0 ? sz.cx : mpImages->cx;
    const int cy = sz.cy > 0 ? sz.cy : mpImages->cy;
    const QRect cell(pt.x, pt.y, cx, cy);
    // CLR_DEFAULT takes the list's own colour, which may itself be CLR_NONE (its starting value),
    // and then nothing is filled.
    if (!(nStyle & ILD_TRANSPARENT) && clrBk != CLR_NONE) {
        const COLORREF bk = clrBk == CLR_DEFAULT ? mBkColor : clrBk;
        if (bk != CLR_NONE) painter->fillRect(cell, mfc::gToQColor(bk));
    }
    // Works on a copy, so tinting never changes the stored image.
    QImage image = mpImages->images[static_cast<std::size_t>(nImage)];
    if (nStyle & (ILD_BLEND25 | ILD_BLEND50)) {
        const COLORREF fg = clrFg == CLR_DEFAULT || clrFg == CLR_NONE ? GetSysColor(COLOR_HIGHLIGHT)
                                                                      : clrFg;
        QColor tint = mfc::gToQColor(fg);
        // When both blend bits are set, the 50 percent tint wins.
        tint.setAlphaF((nStyle & ILD_BLEND50) ? 0.5 : 0.25);
        QPainter blend(&image);
        // Only where the image has pixels.
        blend.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        blend.fillRect(image.rect(), tint);
    }
    // drawImage scales the image to the cell when the given size differs from the list's size.
    painter->drawImage(cell, image);
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST hList, int* pCx, int* pCy) {
    // A null handle reports 0 x 0, matching what an uncreated list reports through GetIconSize.
    if (hList == nullptr) {
        if (pCx) *pCx = 0;
        if (pCy) *pCy = 0;
        return FALSE;
    }
    return hList->GetIconSize(pCx, pCy);
}
