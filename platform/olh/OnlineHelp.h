// The online-help library: opens the product's documents from the documentation folder that the
// application sets at start-up, through the desktop's opener.
//
// Thread rule: GUI thread.
#pragma once

// The folder the documents are looked for in (ANSI code page).
void OlhSetDocPath(const char* lpszFolder);
const char* OlhGetDocPath();

// Opens "<folder>/<name>"; 0 when the opener started, non-zero when the document is no regular
// file or the opener could not start. The two numbers are the caller's context and unused.
int OlhHelpCall(const char* lpszName, int nContext, int nFlags);

// The documentation portal: "<folder>/<subfolder>/<name>.html", else "<folder>/<name>.html".
// 0 when opened, non-zero otherwise.
int OlhKelvadoc(const char* lpszName, const char* lpszSubfolder);
