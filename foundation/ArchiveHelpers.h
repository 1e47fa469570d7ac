// Small records in framework archives: a window placement as its 44 bytes, a RECT as its 16 and a
// POINT as its 8, little-endian, in the order of their fields. Extraction that finds fewer bytes
// throws CArchiveException::endOfFile; insertion into a loading archive throws
// CArchiveException::readOnly.
#pragma once

#include "platform/mfc/Archive.h"
#include "platform/win/WinTypes.h"

CArchive& operator<<(CArchive& ar, const WINDOWPLACEMENT& placement);
CArchive& operator>>(CArchive& ar, WINDOWPLACEMENT& placement);
CArchive& operator<<(CArchive& ar, const RECT& rect);
CArchive& operator>>(CArchive& ar, RECT& rect);
CArchive& operator<<(CArchive& ar, const POINT& point);
CArchive& operator>>(CArchive& ar, POINT& point);
