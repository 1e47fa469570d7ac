// CImageList: images of one size that a list control draws beside its rows (state images,
// small icons). Images are added as pixels; Draw paints one on the device context of an
// owner-drawn control, which in this layer is the QPainter of the paint pass. Overlay images are
// not kept: overlay bits in a drawing style draw nothing more.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/AfxTypes.h"

#include <cstdint>
#include <memory>

class CImageList;
// The list's handle, as list-view messages carry it.
using HIMAGELIST = CImageList*;
// A device context of owner drawing: the QPainter of the paint pass.
using HDC = void*;

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR32 = 0x0020;

constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;
constexpr UINT ILD_BLEND25 = 0x0002;
constexpr UINT ILD_BLEND50 = 0x0004;
constexpr UINT ILD_OVERLAYMASK = 0x0F00;

constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

class CImageList {
public:
    CImageList();
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // An empty list of cx x cy images; FALSE for a size below one pixel or a list made before.
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    BOOL DeleteImageList();
    // Null until created.
    HIMAGELIST GetSafeHandle() const;
    int GetImageCount() const;
    // The size of one image; FALSE (and 0 x 0) before Create.
    BOOL GetIconSize(int* pCx, int* pCy) const;
    // Adds one image of cx x cy pixels given row by row as 0xAARRGGBB; its index, -1 when the
    // list was not created or no pixels are given.
    int Add(const std::uint32_t* pPixels);

    // Draws the image with its top-left corner at pt: ILD_TRANSPARENT leaves the background,
    // otherwise the image's cell is filled with the list's background colour first.
    BOOL Draw(HDC hDC, int nImage, POINT pt, UINT nStyle);
    // As Draw, at a size: clrBk fills the cell unless CLR_NONE or ILD_TRANSPARENT;
    // ILD_BLEND25/ILD_BLEND50 tint the image with clrFg (CLR_DEFAULT: the highlight colour).
    BOOL DrawEx(HDC hDC, int nImage, POINT pt, SIZE sz, COLORREF clrBk, COLORREF clrFg,
                UINT nStyle);

    COLORREF SetBkColor(COLORREF cr);
    COLORREF GetBkColor() const { return mBkColor; }

private:
    struct TImages;
    std::unique_ptr<TImages> mpImages;
    COLORREF mBkColor = CLR_NONE;
};

// The size of the list's images; FALSE (and 0 x 0) for a list that was not created.
BOOL ImageList_GetIconSize(HIMAGELIST hList, int* pCx, int* pCy);
