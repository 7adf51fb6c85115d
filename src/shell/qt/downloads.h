#pragma once
// Downloads of the site profile's pages. Internal to the shell.

class QWebEngineDownloadRequest;

namespace shell {

// Asks the requesting page's permission handlers (as multiple automatic downloads, for the
// address the file comes from); when they allow it, saves the file in the user's download
// folder under a name that no file there has, and cancels it otherwise. A file made in the
// page (a data or blob address) is saved only when the top-level document itself started it
// at the user's input to it: it arrives hidden, and shows only once the document has said so.
// Main thread, inside the profile's downloadRequested.
void handle_download(QWebEngineDownloadRequest* download);

// Cancels the downloads still under way and removes what they left in the download folder.
// Main thread, at quit, while the profile still exists.
void cancel_unfinished_downloads();

// Removes from the download folder the staging files and part files that an earlier run left
// when it was killed: only regular files named exactly as this program names them. Main
// thread, in the running copy, before the first download.
void remove_left_downloads();

}  // namespace shell
