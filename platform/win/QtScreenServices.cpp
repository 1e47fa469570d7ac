/*
 * Gives the win layer a clipboard and a monitor list backed by Qt's GUI application. Clipboard
 * changes made between Open and Close are collected per format and published on Close as one
 * QMimeData. Each format is stored under its own private MIME type, and the two text formats are
 * also offered as plain text. Reads prefer that private data and otherwise convert Qt's text.
 * gInstallQtScreenServices registers both services only when a QGuiApplication exists.
 */
#include "QtScreenServices.h"

#include "Clipboard.h"
#include "Display.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QString>

#include <cstring>
#include <map>
#include <memory>

namespace {

// One MIME type per format number, so the exact bytes of any format come back unchanged; format 13
// becomes "application/x-varkon-clipboard-13".
QString FormatMime(UINT format) { return QStringLiteral("application/x-varkon-clipboard-%1").arg(format); }

// Changes are gathered while the clipboard is open and handed to Qt on Close, as one set of data.
class TQtClipboard : public win::TClipboardBackend {
public:
    bool Open() override {
        mPending.clear();
        mbEmptied = false;
        return QGuiApplication::clipboard() != nullptr;
    }
    void Close() override {
        // Without Empty or SetData since Open, Qt's clipboard is left as it is.
        if (!mbEmptied && mPending.empty()) return;
        auto* data = new QMimeData;
        for (const auto& [format, bytes] : mPending) {
            if (format == CF_UNICODETEXT) {
                // The bytes are read as UTF-16 units, an odd last byte is dropped, and the text is
                // cut at the first null; 6 bytes "h", "i", null give two units.
                std::u16string units(bytes.size() / 2, u'\0');
                std::memcpy(units.data(), bytes.data(), units.size() * 2);
                units.resize(std::char_traits<char16_t>::length(units.c_str()));
                data->setText(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())));
            } else if (format == CF_TEXT && !mPending.count(CF_UNICODETEXT)) {
                data->setText(QString::fromLocal8Bit(bytes.c_str()));
            }
            data->setData(FormatMime(format), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        // Qt's clipboard takes ownership of the QMimeData.
        QGuiApplication::clipboard()->setMimeData(data);
        mPending.clear();
    }
    bool Empty() override {
        mPending.clear();
        mbEmptied = true;
        return true;
    }
    bool SetData(UINT format, const std::string& bytes) override {
        mPending[format] = bytes;
        return true;
    }
    std::optional<std::string> GetData(UINT format) const override {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data) return std::nullopt;
        if (data->hasFormat(FormatMime(format))) {
            const QByteArray bytes = data->data(FormatMime(format));
            return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        // Without the private data, only the two text formats are made from Qt's text. Each one
        // ends with a terminator: two zero bytes for UTF-16, and for CF_TEXT the null that
        // QByteArray keeps after its data.
        if (!data->hasText()) return std::nullopt;
        const QString text = data->text();
        if (format == CF_UNICODETEXT) {
            std::string bytes(reinterpret_cast<const char*>(text.utf16()), static_cast<std::size_t>(text.size()) * 2);
            bytes.append(2, '\0');
            return bytes;
        }
        if (format == CF_TEXT) {
            const QByteArray local = text.toLocal8Bit();
            return std::string(local.constData(), static_cast<std::size_t>(local.size()) + 1);
        }
        return std::nullopt;
    }

private:
    std::map<UINT, std::string> mPending;
    bool mbEmptied = false;
};

class TQtDisplay : public win::TDisplayProvider {
public:
    // Right and bottom are left + width and top + height, one past the last pixel: a 1920x1080
    // screen at the origin gives {0, 0, 1920, 1080}. The primary screen is listed first.
    std::vector<RECT> GetMonitors() const override {
        std::vector<RECT> monitors;
        QScreen* primary = QGuiApplication::primaryScreen();
        auto add = [&monitors](const QScreen* screen) {
            const QRect g = screen->geometry();
            monitors.push_back(RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
        };
        if (primary) add(primary);
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != primary) add(screen);
        return monitors;
    }
};

} // namespace

namespace win {

bool gInstallQtScreenServices() {
    // With no application, or one that is not a GUI application, nothing is installed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    gSetClipboardBackend(std::make_shared<TQtClipboard>());
    gSetDisplayProvider(std::make_shared<TQtDisplay>());
    return true;
}

} // namespace win
