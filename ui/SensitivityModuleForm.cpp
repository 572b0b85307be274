/*
 * Shows the spectrum page: a rolling window of raw field samples on chart1 and the latest
 * sensitivity spectrum on chart2. The hub's sig_updateFormEx delivers both. Spectra are drawn at
 * once; sample batches are queued, and a 30 ms timer pops one batch per tick, adds it to a history
 * trimmed to the window length, and redraws chart1. pageHooks hands the main window lambdas that
 * start and stop the stream, report visibility to the hub, clear the charts and rescale chart2's
 * axis. The stream-started flag lives in the hub and is shared with it.
 */
#include "ui/SensitivityModuleForm.h"

#include "app/ParamManager.h"
#include "ui/GuiPause.h"
#include "ui/PageTeardown.h"
#include "ui/widgets/CustomPlot.h"
#include "ui/widgets/EvenlySpacedData.h"
#include "ui/widgets/SampleWindow.h"
#include "ui_SensitivityModuleForm.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
// Each tick pops one batch, so one batch is drawn at most every 30 ms.
constexpr int RefreshIntervalMs = 30;
const QColor AxisColour(QStringLiteral("#CDDBEB"));
const QColor TextColour(43, 59, 80);

QSharedPointer<QCPAxisTickerFixed> fixedTicker(double step)
{
    // ssNone keeps the tick step exactly as set, however far the axis range stretches.
    auto ticker = QSharedPointer<QCPAxisTickerFixed>::create();
    ticker->setTickStep(step);
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    return ticker;
}

// Significant digits for the value labels of a range of field values, so that
// neighbouring ticks (about a fifth of the range apart) never share a label:
// 50001.75 must not read as 50001.8.
int labelDigits(double lower, double upper)
{
    // Example: lower 50001.5 and upper 50002.0 give magnitude 50002 and a step of 0.1; that yields
    // 5 whole digits plus 2 fraction digits, so 7 digits, and 50001.75 reads in full.
    const double magnitude = std::max(std::abs(lower), std::abs(upper));
    const double step = (upper - lower) / 5.0;
    // The negated comparisons also reject NaN; a zero or empty range falls back to 6 digits.
    if (!(magnitude > 0.0) || !(step > 0.0) || !std::isfinite(magnitude) || !std::isfinite(step))
        return 6;
    const int whole = std::max(1, int(std::floor(std::log10(magnitude))) + 1);
    const int fraction = std::max(0, int(std::ceil(-std::log10(step))) + 1);
    // Even a wide range keeps at least 6 digits; 15 is the upper limit.
    return std::clamp(whole + fraction, 6, 15);
}

void styleChart(QCustomPlot* chart, QCPGraph* graph)
{
    graph->setPen(QPen(QColor(QStringLiteral("#1667BA"))));
    QLinearGradient background(0, 0, 0, 1);
    // ObjectBoundingMode stretches the 0..1 gradient over the axis rect's height, whatever its
    // size.
    background.setCoordinateMode(QGradient::ObjectBoundingMode);
    background.setColorAt(0, QColor(QStringLiteral("#FFFFFF")));
    background.setColorAt(1, QColor(QStringLiteral("#EDF6FF")));
    chart->axisRect()->setBackground(QBrush(background));

    QFont font(QStringLiteral("MiSans"), 16);
    font.setWeight(QFont::Normal);
    for (QCPAxis* axis : {chart->xAxis, chart->yAxis}) {
        axis->setBasePen(QPen(AxisColour));
        axis->setTickPen(QPen(AxisColour));
        axis->setSubTickPen(QPen(AxisColour));
        // Zero lengths hide the tick marks; the grid and its sub-grid still show the tick
        // positions.
        axis->setTickLength(0);
        axis->setSubTickLength(0);
        axis->grid()->setSubGridVisible(true);
        axis->setTickLabelColor(TextColour);
        axis->setLabelColor(TextColour);
        axis->setTickLabelFont(font);
        axis->setLabelFont(font);
    }
    // Room for the last x label, which the plot leaves out when it would be cut.
    QMargins margins = chart->axisRect()->minimumMargins();
    // std::max keeps a right margin that is already wider than 30 px.
    margins.setRight(std::max(margins.right(), 30));
    chart->axisRect()->setMinimumMargins(margins);
}
} // namespace

SensitivityModuleForm::SensitivityModuleForm(ParamManager* paramManager, QWidget* parent)
    : QWidget(parent), ui(new Ui_SensitivityModuleForm), m_hub(paramManager)
{
    // setupUi must run first, because the chart pointers come from the form.
    ui->setupUi(this);
    m_chart1 = ui->chart1;
    m_chart2 = ui->chart2;
    initPlot();
    initTimer();
    // The hub is connected last, so no data can arrive before the graphs and the timer exist.
    connect(m_hub, &ParamManager::sig_updateFormEx, this, &SensitivityModuleForm::slots_updateForm);
}

SensitivityModuleForm::~SensitivityModuleForm()
{
    // This runs before ui is deleted, so no focus loss during teardown can reach this page's
    // slots.
    PageTeardown::detach(this);
    delete ui;
}

PageHooks SensitivityModuleForm::pageHooks()
{
    PageHooks hooks;
    hooks.bottomBar = PageHooks::BottomBar::FftTime;
    // The stream is stopped only when the target page polls registers; leaving always marks the
    // spectra as no longer shown.
    hooks.leave = [this](int target) {
        if (PageHooks::pollsRegisters(target))
            stopSpectrum();
        setFlag(false);
    };
    hooks.enter = [this] {
        startSpectrum();
        setFlag(true);
    };
    hooks.stopPolling = [this] {
        stopSpectrum();
        // Clearing the hub's flag lets the next startSpectrum send the start command again.
        m_hub->setStreamStarted(false);
    };
    hooks.startPolling = [this](int rate) {
        startSpectrum();
        if (rate == 1) {
            // The decoder drops the spectrum buffer of the 1000 Hz stream.
            GuiPause::pause(200);
            emit m_hub->sig_reboot();
        }
        // The charts are emptied, because earlier data belongs to the previous rate.
        clearPlot();
    };
    hooks.clearPlot = [this] { clearPlot(); };
    hooks.filterChanged = [this] { clearPlot(); };
    hooks.dataRateChosen = [this](int rate) { updateAxisForDataRate(rate); };
    hooks.reset = [this] { clearPlot(); };
    hooks.setLanguage = [this](int num) { slot_setLanguage(num); };
    return hooks;
}

// ---- stream ------------------------------------------------------------------

void SensitivityModuleForm::startSpectrum()
{
    // The start command is sent only when the device is ready and the hub's flag shows no running
    // stream, so repeated calls send it once.
    if (m_hub->isDeviceReady() && !m_hub->isStreamStarted()) {
        emit m_hub->sig_sendModbusData(AddrStartStream);
        m_hub->setStreamStarted(true);
    }
}

void SensitivityModuleForm::stopSpectrum()
{
    if (m_hub->isDeviceReady())
        emit m_hub->sig_sendModbusData(AddrStopStream);
}

void SensitivityModuleForm::setFlag(bool visible)
{
    // m_visible gates both the spectrum drawing and chart1's redraw on each tick.
    m_visible = visible;
    // Only this page shows the spectra: the decoder computes them while it is shown.
    emit m_hub->sig_setSpectrumShown(visible);
}

// ---- charts ------------------------------------------------------------------

void SensitivityModuleForm::initPlot()
{
    m_graph1 = m_chart1->addGraph();
    m_graph2 = m_chart2->addGraph();
    styleChart(m_chart1, m_graph1);
    styleChart(m_chart2, m_graph2);

    m_chart1->xAxis->setRange(0, 10);
    m_chart1->yAxis->setRange(12000, 16000);

    m_chart2->xAxis->setLabel(QStringLiteral("Frequency(Hz)"));
    m_chart2->yAxis->setLabel(QStringLiteral("Sens(nT/Hz^0.5)"));
    // This matches the 1000 case of updateAxisForDataRate: an upper limit of xAxisUpper with 25 Hz
    // ticks.
    m_chart2->xAxis->setRange(0, m_hub->xAxisUpper);
    m_chart2->xAxis->setTicker(fixedTicker(25));
    m_chart2->yAxis->setScaleType(QCPAxis::stLogarithmic);
    auto logTicker = QSharedPointer<QCPAxisTickerLog>::create();
    logTicker->setLogBase(10);
    m_chart2->yAxis->setTicker(logTicker);
    // "eb" with precision 0 prints each log tick as a bare power of ten.
    m_chart2->yAxis->setNumberFormat(QStringLiteral("eb"));
    m_chart2->yAxis->setNumberPrecision(0);
    m_chart2->yAxis->setRange(m_hub->yAxisLower, m_hub->yAxisUpper);

    m_chart1->replot(QCustomPlot::rpRefreshHint);
    m_chart2->replot(QCustomPlot::rpRefreshHint);
}

void SensitivityModuleForm::initTimer()
{
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    m_refreshTimer->setInterval(RefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &SensitivityModuleForm::onRefreshTimer);
    m_refreshTimer->start();
}

void SensitivityModuleForm::slots_updateForm(QVector<double> datas, QVector<double> f_datas,
                                             QVector<double> fft_datas)
{
    // While the device is not ready, both batches and spectra are dropped.
    if (!m_hub->isDeviceReady())
        return;
    // A spectrum comes without a batch; an empty batch would add nothing.
    if (!datas.isEmpty())
        m_batchQueue.push(datas);
    // A spectrum is drawn only while the page is shown and samplingRate is not 1; otherwise it is
    // dropped.
    if (!f_datas.isEmpty() && !fft_datas.isEmpty() && m_visible && m_hub->samplingRate != 1)
        drawSpectrum(f_datas, fft_datas);
}

void SensitivityModuleForm::drawSpectrum(const QVector<double>& freqs,
                                         const QVector<double>& densities)
{
    // Only pairs present in both vectors are drawn.
    const int n = std::min(freqs.size(), densities.size());
    QSharedPointer<QCPGraphDataContainer> data = m_graph2->data();
    // Once the window is full every spectrum has the same bins: only the values change.
    const bool sameBins = data->size() == n && n > 0 && data->constBegin()->key == freqs.first() &&
                          (data->constEnd() - 1)->key == freqs.at(n - 1);
    if (sameBins) {
        auto point = data->begin();
        for (int i = 0; i < n; ++i, ++point)
            point->value = densities.at(i);
    } else {
        // The frequencies ascend.
        m_graph2->setData(freqs.mid(0, n), densities.mid(0, n), true);
    }
    m_chart2->replot(QCustomPlot::rpRefreshHint);
}

void SensitivityModuleForm::onRefreshTimer()
{
    // An empty result, as when nothing is queued, ends the tick.
    const QVector<double> batch = m_batchQueue.pop();
    if (batch.isEmpty())
        return;

    const DataParam param = m_hub->dataParam();
    const double step = param.dataRate;
    const std::optional<int> windowLength = SampleWindow::lengthFor(param.fftTime, step);
    // The batch has already been popped, so without a length it is lost.
    if (!windowLength)
        return; // no window length without a time step
    m_history += batch;
    // Example: a window of 200 with a history of 150 plus a batch of 80 gives 230, and the oldest
    // 30 are removed.
    if (m_history.size() > *windowLength)
        m_history.remove(0, m_history.size() - *windowLength);

    // The history keeps growing while the page is hidden, so the window is current when the page
    // returns; only drawing is skipped.
    if (!m_visible)
        return;

    const int count = m_history.size();
    EvenlySpacedData::set(*m_graph1->data(), m_history.constData(), count, step, m_graphStep);

    // An empty window keeps the last ranges.
    if (count > 0) {
        const auto [minIt, maxIt] =
            std::minmax_element(m_history.constBegin(), m_history.constEnd());
        // A flat signal, for example all 50000, gets the range 49999..50001.
        if (*minIt < *maxIt)
            m_chart1->yAxis->setRange(*minIt, *maxIt);
        else
            m_chart1->yAxis->setRange(*minIt - 1.0, *maxIt + 1.0); // a flat line, in the middle
        const QCPRange range = m_chart1->yAxis->range();
        // The label digits follow the range just set.
        m_chart1->yAxis->setNumberPrecision(labelDigits(range.lower, range.upper));
    }
    // The x range spans the whole window time, even before the history fills it.
    m_chart1->xAxis->setRange(0, param.fftTime);
    // A queued replot is merged into the next event loop pass, so several requests cause one
    // repaint.
    m_chart1->replot(QCustomPlot::rpQueuedReplot);
}

void SensitivityModuleForm::updateAxisForDataRate(int rateHz)
{
    double upper = 0.0;
    double tickStep = 0.0;
    // rateHz is a rate in Hz, matched against the three rates that have their own axis.
    switch (rateHz) {
    case 1:
        upper = 1.0;
        tickStep = 0.2;
        break;
    case 20:
        upper = 10.0;
        tickStep = 2.0;
        break;
    case 1000:
        upper = m_hub->xAxisUpper;
        tickStep = 25.0;
        break;
    default:
        break; // a rate without its own axis leaves it as it is
    }
    if (tickStep > 0.0) {
        m_chart2->xAxis->setTicker(fixedTicker(tickStep));
        m_chart2->xAxis->setRange(0, upper);
    }
    // The chart is replotted even when the axis was left unchanged.
    m_chart2->replot(QCustomPlot::rpRefreshHint);
}

void SensitivityModuleForm::clearPlot()
{
    // The pending queue is cleared as well, so an old batch cannot reappear on the next tick.
    m_history.clear();
    m_batchQueue.clear();
    m_graph1->data()->clear();
    m_graph2->data()->clear();
    m_chart1->hideCrosshair();
    m_chart2->hideCrosshair();
    m_chart1->replot(QCustomPlot::rpRefreshHint);
    m_chart2->replot(QCustomPlot::rpRefreshHint);
}

// ---- language ----------------------------------------------------------------

void SensitivityModuleForm::slot_setLanguage(int num)
{
    // The English axis titles are the ones initPlot gave.
    const QVector<PageTexts::Text> texts = {
        {m_chart2->xAxis, "频率(Hz)", nullptr, "label"},
        {m_chart2->yAxis, "灵敏度(nT/Hz^0.5)", nullptr, "label"},
    };
    // Each entry names the object, its Chinese title and the property "label" that receives the
    // text.
    m_texts.setLanguage(num, texts);
    // The replot makes the new axis titles visible.
    m_chart2->replot(QCustomPlot::rpRefreshHint);
}
