// The output pane's document: the simulator's log of the record the status view shows, held in
// a line-wise appendable buffer. Saving writes the log through a replacement file, so a failed
// save leaves whatever file was there whole; nothing is ever deleted on failure.
//
// Thread rule: the GUI thread only.
#pragma once

#include "platform/mfc/Document.h"
#include "simulation/TOutputTextBuffer.h"

class TOutputPage;

class TOutputEditDoc : public CDocument {
    DECLARE_DYNCREATE(TOutputEditDoc)
public:
    using TOutputTextBuffer = simulation::TOutputTextBuffer;

    TOutputEditDoc();
    ~TOutputEditDoc() override;

    TOutputTextBuffer& GetTextBuffer() { return m_xTextBuffer; }
    // The record whose log the buffer holds; not owned, null when none.
    TOutputPage* GetShownPage() const { return mpShownPage; }
    void SetShownPage(TOutputPage* page) { mpShownPage = page; }

    // Writes the buffer to the path; FALSE (reported through the application) when it failed.
    BOOL OnSaveDocument(LPCSTR lpszPathName) override;
    // A null or empty path asks for a name (the application's prompt); cancelling writes
    // nothing. With bReplace the document takes the name it was saved under.
    BOOL DoSave(LPCSTR lpszPathName, BOOL bReplace = TRUE) override;

    // The name a Save As starts from: the title cut before its first blank, '#', '%', ';', '/'
    // or '\' (no extension is added: the pane names no file type).
    static CString SuggestedName(const CString& title);

protected:
    TOutputTextBuffer m_xTextBuffer;
    TOutputPage* mpShownPage = nullptr;

    DECLARE_MESSAGE_MAP()
};
