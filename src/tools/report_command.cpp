// qsr-tool report: the printable settings report of a set file as PDF.
//
//   report SET.xpc OUT.pdf [--unit TEXT]
//
// Runs without a display (offscreen). Bad files print the editor's error
// text and exit with 1; wrong usage exits with 2.

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <string>

#include "files/chunks.h"
#include "model/banks.h"
#include "model/model.h"
#include "sync/transfer.h"
#include "tools/commands.h"
#include "ui/report/report_pdf.h"

namespace qsr::tool {

namespace {

// Converts to the local 8-bit encoding for printing with stdio.
std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Exit 0 when the PDF is written, 2 for usage errors, 1 when the set file cannot be read or the
// PDF cannot be written.
int Report(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes the printable report of a set file as PDF: unit, preset, configuration, input names, every "
        "channel's settings in tables (the texts of 'qsr-tool dump') and the response graphs.");
    parser.addPositionalArgument("SET", "The set file (*.xpc).");
    parser.addPositionalArgument("OUT", "The PDF file to write.");
    parser.addOption({"unit", "The unit named in the report's heading.", "TEXT"});
    parser.addHelpOption();
    if (!parser.parse(args)) {
        std::fprintf(stderr, "qsr-tool report: %s\n", Local(parser.errorText()).c_str());
        return 2;
    }
    if (parser.isSet("help")) {
        std::printf("%s", Local(parser.helpText()).c_str());
        return 0;
    }
    const QStringList pos = parser.positionalArguments();
    // Exactly two arguments: the set file and the PDF path.
    if (pos.size() != 2) {
        std::fprintf(stderr, "qsr-tool report: a SET file and an OUT file are needed\n");
        return 2;
    }
    const std::string path = Local(pos[0]);

    Model model;
    Banks banks(model);
    TransferRecord rec;
    rec.fileName = path;
    rec.target = kTargetDisk;
    // Reads the whole file from disk into rec; failures land in rec.error rather than a return
    // value.
    ReadWhole(rec);
    // The first four bytes must be "XPCR" before anything is parsed, so another kind of file, or
    // one shorter than 4 bytes, is reported as illegal.
    if (rec.error == kErrNone && !(rec.length >= 4 && std::memcmp(rec.data(), "XPCR", 4) == 0)) {
        std::fprintf(stderr, "qsr-tool report: %s: %s (not a set file)\n", path.c_str(),
                     FileErrorText(0, kErrIllegal, 0).c_str());
        return 1;
    }
    if (rec.error == kErrNone) {
        rec.kind = kKindSet;
        // kTargetDeviceWords loads the whole set, device words included.
        rec.target = kTargetDeviceWords;
        ParseChunk(rec, banks);
    }
    // One check covers both a failed read and a failed parse.
    if (rec.error != kErrNone) {
        std::fprintf(stderr, "qsr-tool report: %s: %s\n", path.c_str(), FileErrorText(0, rec.error, 0).c_str());
        return 1;
    }
    // Lets links and handlers finish so the report matches what the editor shows after a load.
    model.ProcessChanges();

    ReportSource source;
    source.unit = parser.value("unit").toStdString();
    // The file name is taken as typed, not the locally encoded path used for reading.
    source.file = pos[0].toStdString();
    // An empty string means the PDF was written.
    const QString error = WriteSettingsReportPdf(model, banks, source, pos[1]);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "qsr-tool report: %s\n", Local(error).c_str());
        return 1;
    }
    return 0;
}

CommandRegistration regReport("report", "report SET.xpc OUT.pdf     the printable settings report as PDF", &Report);

}  // namespace

}  // namespace qsr::tool
