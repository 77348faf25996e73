// SPDX-License-Identifier: AGPL-3.0-or-later
#include "save_extract.h"

#include "jobs/draw_worker.h"
#include "jobs/save_job.h"
#include "pdflib/pdf_mgmt.h"
#include "platform/file.h"
#include "platform/run_state.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

namespace {

bool Running()
{
    return RunState().m_nProcessRunning.load() == 1;
}

enum class ImageFileKind { None, Png, Pam };

// What the writer left at path: the wrapper reports a decoded image even
// when its file could not be written, so the file itself is checked.
ImageFileKind SniffImageFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    if (!in.read(head, sizeof head)) return ImageFileKind::None;
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bool png = true;
    for (int i = 0; i < 8; ++i) png = png && static_cast<unsigned char>(head[i]) == kPng[i];
    if (png) return ImageFileKind::Png;
    if (head[0] == 'P' && head[1] == '7' && head[2] == '\n') return ImageFileKind::Pam;
    return ImageFileKind::None;
}

// A folder made when first needed and removed again, when this made it and
// it is still empty, however the extraction ends.
class FolderMadeOnDemand {
public:
    explicit FolderMadeOnDemand(fs::path folder) : m_folder(std::move(folder)) {}
    ~FolderMadeOnDemand()
    {
        std::error_code ec;
        if (m_bMade && fs::is_empty(m_folder, ec) && !ec) fs::remove(m_folder, ec);
    }
    FolderMadeOnDemand(const FolderMadeOnDemand&) = delete;
    FolderMadeOnDemand& operator=(const FolderMadeOnDemand&) = delete;

    bool Make()
    {
        std::error_code ec;
        if (fs::is_directory(m_folder, ec)) return true;
        m_bMade = fs::create_directory(m_folder, ec);
        return fs::is_directory(m_folder, ec);
    }

private:
    fs::path m_folder;
    bool m_bMade = false;
};

}  // namespace

std::string ImageFileName(int objectNumber)
{
    char name[32];
    std::snprintf(name, sizeof name, "img-%04d.png", objectNumber);
    return name;
}

ExtractResult SaveExtractedImages(IJobPage& page, const fs::path& pdf, const fs::path& folder)
{
    ExtractResult result;
    try {
        // The images are decoded by a drawing worker, so that an image that
        // crashes, exhausts or hangs the PDF library costs that image only.
        // Where no worker can be started they are decoded in this process.
        CDrawWorkerClient worker(DefaultDrawWorkerSettings(CPDFMgmtcls::Limits{}));
        worker.SetKeepGoing([] { return Running(); });
        std::unique_ptr<CPDFMgmtcls> inProcess;
        std::string why;
        bool opened = false;
        int objects = 0;
        switch (worker.Open(pdf, why)) {
        case CDrawWorkerClient::OpenResult::Opened:
            opened = true;
            objects = worker.ObjectCount();
            break;
        case CDrawWorkerClient::OpenResult::NotOpened:
            break;
        case CDrawWorkerClient::OpenResult::NoWorker:
            NoteDrawingInProcess(why);
            inProcess = std::make_unique<CPDFMgmtcls>();
            opened = inProcess->open_document(pdf);
            objects = opened ? inProcess->ObjectCount() : 0;
            break;
        }
        if (!opened) {
            result.m_strProblem = Running() ? "the repaired file could not be opened to extract its images"
                                            : "the saving of the extracted images was stopped";
            return result;
        }
        std::error_code ec;
        // The folder is made for the first image and goes again when no
        // image ended up in it: no empty images/ beside a file without any.
        FolderMadeOnDemand images(folder);
        page.SetControlText(IDC_SAVE_STATUS, kTextSaveExtractingImages);
        page.SetProgressPos(IDC_SAVE_PROGRESS, 0);
        page.SetProgressRange(IDC_SAVE_PROGRESS, 0, objects > 0 ? objects : 1);
        for (int d = 0; d < objects; ++d) {
            if (!Running()) {
                result.m_strProblem = "the saving of the extracted images was stopped";
                return result;
            }
            const fs::path target = folder / ImageFileName(d);
            bool decoded = false;
            if (inProcess) {
                if (inProcess->is_image_object(d)) {
                    if (!images.Make()) {
                        result.m_strProblem = "the folder " + folder.string() + " could not be created";
                        return result;
                    }
                    fs::remove(target, ec);
                    decoded = inProcess->extract_image(d, target);
                }
            } else if (worker.IsImageObject(d) != false) {
                if (!images.Make()) {
                    result.m_strProblem = "the folder " + folder.string() + " could not be created";
                    return result;
                }
                // The worker removes an earlier file at target before it
                // decodes an image there, as above.
                const CDrawWorkerClient::Outcome outcome = worker.ExtractImage(d, target);
                decoded = outcome == CDrawWorkerClient::Outcome::Ok;
                // A worker lost while writing leaves no half file behind.
                if (outcome == CDrawWorkerClient::Outcome::Lost) fs::remove(target, ec);
            }
            if (decoded) {
                switch (SniffImageFile(target)) {
                case ImageFileKind::Png:
                    ++result.m_nCount;
                    break;
                case ImageFileKind::Pam: {
                    fs::path pam = target;
                    pam.replace_extension(".pam");
                    fs::rename(target, pam, ec);
                    if (!ec) ++result.m_nCount;
                    break;
                }
                case ImageFileKind::None:
                    fs::remove(target, ec);  // a failed write leaves no half file behind
                    break;
                }
            }
            page.SetProgressPos(IDC_SAVE_PROGRESS, d);
        }
        page.SetProgressPos(IDC_SAVE_PROGRESS, objects);
        result.m_bDone = true;
    } catch (...) {
        result.m_strProblem = "the images could not be extracted";
    }
    return result;
}

ExtractResult SaveExtractedText(IJobPage& page, const fs::path& pdf, const fs::path& textFile)
{
    ExtractResult result;
    try {
        CPDFMgmtcls document;
        if (!document.open_document(pdf)) {
            result.m_strProblem = "the repaired file could not be opened to extract its text";
            return result;
        }
        const int pages = document.PageCount();
        page.SetControlText(IDC_SAVE_STATUS, kTextSaveExtractingText);
        page.SetProgressPos(IDC_SAVE_PROGRESS, 0);
        page.SetProgressRange(IDC_SAVE_PROGRESS, 0, pages > 0 ? pages : 1);
        std::string text;
        for (int i = 1; i <= pages; ++i) {
            if (!Running()) {
                result.m_strProblem = kNoteTextNotSavedStopped;
                return result;
            }
            std::string pageText;
            if (document.extract_page_text(i, pageText)) {
                text += pageText;
                ++result.m_nCount;
            }
            text += '\f';
            page.SetProgressPos(IDC_SAVE_PROGRESS, i);
        }
        document.close_document();

        CFile out;
        if (!out.Open(textFile, CFile::Mode::CreateWrite)) {
            result.m_strProblem = "the text file " + textFile.string() + " could not be created: " + out.LastErrorText();
            return result;
        }
        try {
            out.Write(text);
            out.Close();
        } catch (const CFileException& e) {
            out.CloseQuietly();
            std::error_code ec;
            fs::remove(textFile, ec);
            result.m_strProblem = "the text file " + textFile.string() + " could not be written: " + e.what();
            return result;
        }
        result.m_bDone = true;
    } catch (...) {
        result.m_strProblem = "the text could not be extracted";
    }
    return result;
}

}  // namespace kavero
