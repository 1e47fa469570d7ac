// Editor documents: a framework document holding the editor's text buffer. Opening decodes the
// file (see TEditTextBuffer), saving writes it back in the encoding and line-end style it came
// with, through a temporary file. The document remembers the file's time and size so that its
// views can tell whether the file changed on disk.
#pragma once

#include "platform/mfc/Document.h"
#include "platform/qedit/DocumentStyle.h"
#include "platform/qedit/TextBuffer.h"

#include <functional>

class CView;

namespace qedit {

// How documents read and write their files. The default decodes and encodes with the buffer's
// own rules; the application may put its text-file class behind it.
struct TTextFileIO {
    std::function<bool(TEditTextBuffer& buffer, const char* path, std::string& error)> load;
    std::function<bool(TEditTextBuffer& buffer, const char* path, std::string& error)> save;
};
void gSetTextFileIO(const TTextFileIO& io);
const TTextFileIO& gGetTextFileIO();

class TEditDocument : public CDocument {
    DECLARE_DYNCREATE(TEditDocument)
public:
    TEditDocument();
    ~TEditDocument() override;

    TEditTextBuffer& GetTextBuffer() { return m_xTextBuffer; }
    virtual DocumentType GetDocumentType() const { return DocumentTypePlainText; }

    BOOL OnNewDocument() override;
    // Reads the file; a file that cannot be read is reported and FALSE returned.
    BOOL OnOpenDocument(LPCSTR lpszPathName) override;
    // Writes the file; a failure is reported, the old file stays whole and FALSE is returned.
    BOOL OnSaveDocument(LPCSTR lpszPathName) override;
    void DeleteContents() override;
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL bModified = TRUE) override;

    // The whole text in the ANSI code page, lines joined with "\n".
    CString GetText() const;
    CView* GetFirstView() const;

    // Whether the file changed on disk (time, size or existence) since it was read or written.
    BOOL IsFileChangedOnDisk() const;
    // Reads the file again, dropping unsaved changes; FALSE (reported) when it cannot be read.
    BOOL ReloadFromDisk();

protected:
    void RememberFileStamp(LPCSTR lpszPathName);

    TEditTextBuffer m_xTextBuffer;
    bool mbStamped = false;
    bool mbFileExisted = false;
    qint64 mnFileTime = 0;
    qint64 mnFileSize = 0;
};

class TSpiceDoc : public TEditDocument {
    DECLARE_DYNCREATE(TSpiceDoc)
public:
    DocumentType GetDocumentType() const override { return DocumentTypeSpice; }
};

} // namespace qedit
