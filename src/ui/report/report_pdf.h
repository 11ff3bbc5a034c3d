#pragma once
// The printable settings report: a PDF of the current settings with the
// response graphs, built with QTextDocument and written with QPdfWriter.
//
// The texts come from the core (model/settings_report.h), the curves from
// the response arithmetic (editors/measurement.h, ChannelResponseDb); this
// file only lays them out and draws. It needs QtGui only (no widgets), so the
// command-line tool can write reports too; a QGuiApplication must exist
// (the offscreen platform is enough).

#include <QImage>
#include <QString>

#include <vector>

#include "model/settings_report.h"

namespace qsr {

class Model;
class Banks;

// A response chart of channels (modix 1..10) in dB over the graphs'
// frequency axis: each channel's EQ and, for outputs, crossover, in the
// colour of its input source (inputs in their own colour). Grid every 6 dB
// from +18 to -36 dB and at 20, 50, 100 ... 20k Hz, with a legend.
QImage RenderResponseChart(const Model& model, const std::vector<int>& modixes, const QString& title,
                           int width = 1200, int height = 480);

// The report as HTML for QTextDocument; images are referenced as
// "report://display", "report://inputs" and "report://output1" ..
// "report://output6".
QString SettingsReportHtml(const SettingsReport& report, const QString& generated);

// Writes the report of the model and banks to a PDF file (replaced safely:
// nothing is left behind when writing fails). Returns an empty string on
// success, else the reason ("Cannot write /x/y.pdf: Permission denied").
QString WriteSettingsReportPdf(const Model& model, const Banks& banks, const ReportSource& source,
                               const QString& path);

}  // namespace qsr
