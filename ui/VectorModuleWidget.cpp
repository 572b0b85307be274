/*
 * Draws four-channel records (X, Y, Z and S) in three ways: as four separate time traces, as one
 * log-scale amplitude spectrum of all four, and as a plot that overlays X, Y and Z. ParamManager's
 * sig_updateVectorForm only queues each record. A timer calls drawNext every RefreshMs; each call
 * takes one record, appends its finite samples to per-channel rolling windows cut to the chart
 * time, and rescales the plots from the channels whose buttons are on. The measurement-time field
 * publishes its span to SharedState, and moving the mouse over the spectrum moves a cross-hair
 * whose frequency and amplitude appear in two fields. clearPlot, reached through pageHooks,
 * empties the queue, the windows, the graphs and the read-outs.
 */
#include "ui/VectorModuleWidget.h"

#include "app/ParamManager.h"
#include "app/SharedState.h"
#include "device/Instrument.h"
#include "ui/PageTeardown.h"
#include "ui_VectorModuleWidget.h"

#include <QIntValidator>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by channel number. The same index is used by ButtonColors, m_colors and every
// per-channel array, and the first three also name the overlay's graphs.
const char* const ChannelNames[] = {"X", "Y", "Z", "S"};

// Normal, hover and checked background of each channel's buttons.
const char* const ButtonColors[][3] = {{"#ED5E6A", "#FF7F87", "#C84754"},
                                       {"#15B6C2", "#2AD1D9", "#119AA6"},
                                       {"#369FED", "#57B0F0", "#1F7ACB"},
                                       {"#AB47BC", "#C257D9", "#8A36A3"}};

// %1, %2 and %3 take one ButtonColors row (normal, hover, checked) in initButtons.
const char ChannelButtonStyle[] = "\nQPushButton {\n    background-color: %1;\n    color: "
                                  "black;\n\n}\nQPushButton:hover {\n    background-color: "
                                  "%2;\n}\nQPushButton:checked {\n    background-color: %3;\n}\n"
                                  "    ";

const char LabelStyle[] = "QLabel { font-family: \"MiSans\"; font-weight: 400; font-size: 18px; "
                          "color: #77818E; background: transparent; }";
const char FieldStyle[] = "QLineEdit { background-color: #F1F8FF; border-radius: 6px; "
                          "border: 1px solid rgba(185, 198, 212, 143); font-family: \"MiSans\"; "
                          "font-weight: 400; font-size: 18px; color: #2B3B50; }";
const char CombineButtonStyle[] = R"(
QPushButton { border-radius: 18px; font-family: MiSans; font-size: 16px; color: #FFFFFF;
  padding: 6px 16px; border: none;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8FA4B9, stop:1 #A4B7C8); }
QPushButton:hover {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2A7ACD, stop:1 #4293E8); }
QPushButton:checked {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #0557AB, stop:1 #4293E8); })";

// Keeps the field between 1 and 60: a text that is left unfinished (empty, or
// 0) becomes 1 when the operator leaves the field, as an entry out of range does.
class MeasTimeValidator : public QIntValidator
{
public:
    explicit MeasTimeValidator(QObject* parent) : QIntValidator(1, 60, parent) {}
    void fixup(QString& input) const override
    {
        // validate needs a position and takes the text by reference, so the check runs on a copy;
        // only the replacement below changes what the field shows.
        int pos = 0;
        QString copy = input;
        if (validate(copy, pos) != Acceptable)
            input = QStringLiteral("1");
    }
};

// ObjectBoundingMode makes 0..1 relative to the rectangle being filled, so the white-to-pale-blue
// fade spans the whole axis rect at any size.
QBrush cardGradient()
{
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0.0, QColor(QStringLiteral("#FFFFFF")));
    gradient.setColorAt(1.0, QColor(QStringLiteral("#EDF6FF")));
    return QBrush(gradient);
}

// Places the item at fractions of the axis rect (0,0 top left, 1,1 bottom right), so it keeps its
// corner whatever the axis ranges; the plot holds the item, and callers keep the pointer only to
// change its text.
QCPItemText* addText(QCustomPlot* plot, double x, double y, Qt::Alignment alignment,
                     const QFont& font)
{
    auto* text = new QCPItemText(plot);
    text->position->setType(QCPItemPosition::ptAxisRectRatio);
    text->position->setCoords(x, y);
    text->setPositionAlignment(alignment);
    text->setFont(font);
    text->setColor(QColor(QStringLiteral("#2B3B50")));
    return text;
}

// Tick step of the combined plot by the width of its range.
double combinedTickStep(double width)
{
    // A width of 40 gives a step of 5 (8 ticks) and 300 gives 50; widths from 5001 to 10000 fall
    // through to 1000, and anything wider gets 10000.
    if (width < 11)
        return 1;
    if (width < 51)
        return 5;
    if (width < 101)
        return 10;
    if (width < 501)
        return 50;
    if (width < 1001)
        return 100;
    if (width < 5001)
        return 500;
    if (width > 10000)
        return 10000;
    return 1000;
}

} // namespace

// The constructor runs the setup steps in order, and m_colors is filled first because
// initTimePlots and initSpectrumPlot set their graph pens from it.
VectorModuleWidget::VectorModuleWidget(ParamManager* paramManager, QWidget* parent)
    : QWidget(parent), ui(new Ui_VectorModuleWidget), m_paramManager(paramManager)
{
    ui->setupUi(this);
    for (int c = 0; c < ChannelCount; ++c)
        m_colors[c] = QColor(QLatin1String(ButtonColors[c][0]));

    initButtons();
    initTimePlots();
    initSpectrumPlot();
    initCursor();
    initCombinedPlot();

    // At most one record is taken per tick, so records arriving faster than RefreshMs build up in
    // m_queue.
    m_timer = new QTimer(this);
    m_timer->setInterval(RefreshMs);
    connect(m_timer, &QTimer::timeout, this, &VectorModuleWidget::drawNext);
    m_timer->start();

    initStyle();

    // Connected last, so records enter m_queue only after every graph they feed exists.
    connect(m_paramManager, &ParamManager::sig_updateVectorForm, this,
            &VectorModuleWidget::slots_updateVectorForm);
}

VectorModuleWidget::~VectorModuleWidget()
{
    PageTeardown::detach(this);
    delete ui;
}

// Gives the page shell only a bottom-bar choice and a clear action; every other hook keeps the
// PageHooks default.
PageHooks VectorModuleWidget::pageHooks()
{
    PageHooks hooks;
    hooks.bottomBar = PageHooks::BottomBar::CutOffs;
    hooks.clearPlot = [this] { clearPlot(); };
    return hooks;
}

// ---- set-up -------------------------------------------------------------------

void VectorModuleWidget::initButtons()
{
    // The overlay has buttons for X, Y and Z only, while the spectrum has one per channel, S
    // included.
    QPushButton* const combined[] = {ui->btn_VectorX, ui->btn_VectorY, ui->btn_VectorZ};
    QPushButton* const spectra[] = {ui->btn_FFT_X, ui->btn_FFT_Y, ui->btn_FFT_Z, ui->btn_FFT_S};
    const auto style = [](int c) {
        return QString::fromLatin1(ChannelButtonStyle)
            .arg(QLatin1String(ButtonColors[c][0]), QLatin1String(ButtonColors[c][1]),
                 QLatin1String(ButtonColors[c][2]));
    };
    for (int c = 0; c < 3; ++c) {
        combined[c]->setStyleSheet(style(c));
        // drawNext reads this flag to leave hidden channels out of the y ranges. The graph pointer
        // is checked because these buttons are wired before initCombinedPlot creates the graphs.
        connect(combined[c], &QPushButton::toggled, this, [this, c](bool on) {
            m_combinedVisible[c] = on;
            if (m_combinedGraphs[c])
                m_combinedGraphs[c]->setVisible(on);
            // A queued replot merges several toggles in one event-loop pass into a single redraw.
            ui->vectorXYZ->replot(QCustomPlot::rpQueuedReplot);
        });
    }
    for (int c = 0; c < ChannelCount; ++c) {
        spectra[c]->setStyleSheet(style(c));
        connect(spectra[c], &QPushButton::toggled, this, [this, c](bool on) {
            m_spectrumVisible[c] = on;
            if (m_spectrumGraphs[c])
                m_spectrumGraphs[c]->setVisible(on);
            ui->vectorFFTAll->replot(QCustomPlot::rpQueuedReplot);
        });
    }
    connect(ui->btn_CombinePlots, &QPushButton::toggled, this,
            [this](bool on) { ui->stackedWidget1->setCurrentIndex(on ? 1 : 0); });

    ui->edt_MeasTime->setValidator(new MeasTimeValidator(ui->edt_MeasTime));
    ui->edt_MeasTime->setText(QStringLiteral("10"));
    // Published here so that SharedState starts with the same 10 s the field shows.
    SharedState::instance().setVectorTimeSpan(10);
    connect(ui->edt_MeasTime, &QLineEdit::editingFinished, this,
            &VectorModuleWidget::onMeasTimeEdited);
}

void VectorModuleWidget::initTimePlots()
{
    QCustomPlot* const plots[] = {ui->vectorX, ui->vectorY, ui->vectorZ, ui->vectorS};
    const QFont font(QStringLiteral("黑体"), 14);
    for (int c = 0; c < ChannelCount; ++c) {
        QCustomPlot* plot = plots[c];
        m_timePlots[c] = plot;
        m_timeGraphs[c] = plot->addGraph();
        m_timeGraphs[c]->setPen(QPen(m_colors[c], 1.5));
        // Joins drawn the fast way: a noisy trace of 1000 s (111 111 points) then
        // redraws in about 3 ms instead of 120.
        plot->setPlottingHint(QCP::phFastPolylines, true);
        // The traces have no axes or grids; the corner read-outs added below take their place.
        for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
            axis->setVisible(false);
            axis->grid()->setVisible(false);
        }
        plot->setBackground(Qt::transparent);
        plot->axisRect()->setBackground(cardGradient());
        QCPItemText* name = addText(plot, 0.01, 0.01, Qt::AlignLeft | Qt::AlignTop, font);
        name->setText(QLatin1String(ChannelNames[c]));
        // Per channel: [0] at top right shows the window maximum, [1] at bottom right the minimum,
        // and [2] at top left the newest value, as drawNext fills them.
        m_valueLabels[c] = {addText(plot, 0.99, 0.01, Qt::AlignRight | Qt::AlignTop, font),
                            addText(plot, 0.99, 0.99, Qt::AlignRight | Qt::AlignBottom, font),
                            addText(plot, 0.04, 0.01, Qt::AlignLeft | Qt::AlignTop, font)};
        // The trace runs under the name and the read-outs; they stay legible on
        // a veil.
        name->setBrush(QColor(255, 255, 255, 200));
        for (QCPItemText* label : qAsConst(m_valueLabels[c]))
            label->setBrush(QColor(255, 255, 255, 200));
    }
}

void VectorModuleWidget::initSpectrumPlot()
{
    QCustomPlot* plot = ui->vectorFFTAll;
    plot->axisRect()->setBackground(cardGradient());
    const QColor text(QStringLiteral("#2C3E50"));
    const QPen axisPen(QColor(QStringLiteral("#4A90E2")));
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
        axis->setLabelColor(text);
        axis->setTickLabelColor(text);
        axis->setBasePen(axisPen);
        axis->setTickPen(axisPen);
        axis->setSubTickPen(axisPen);
        axis->grid()->setPen(QPen(QColor(QStringLiteral("#B0C4DE"))));
    }
    // Starting ranges only. Whenever a record carries spectra, drawNext resets x to 0..half the
    // sample rate and fits y to the amplitudes.
    plot->xAxis->setRange(0, 100);
    plot->xAxis->setLabel(QStringLiteral("Hz"));
    plot->yAxis->setScaleType(QCPAxis::stLogarithmic);
    plot->yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    plot->yAxis->setRange(0.01, 10.0);
    plot->yAxis->setLabel(QStringLiteral("nT/√Hz"));
    plot->yAxis->setNumberFormat(QStringLiteral("e"));
    plot->yAxis->setNumberPrecision(0);
    // Graphs are added in this order, so later channels are drawn over earlier ones;
    // m_spectrumGraphs is indexed by channel, not by creation order.
    const int order[] = {X, Y, Z, S};
    for (const int c : order) {
        m_spectrumGraphs[c] = plot->addGraph();
        m_spectrumGraphs[c]->setPen(QPen(m_colors[c]));
    }
    auto* legend = addText(plot, 0.9, 0.05, Qt::AlignCenter, QFont(QStringLiteral("MiSans"), 10));
    legend->setColor(QColor(QStringLiteral("#00796B")));
    legend->setText(QStringLiteral("nT/√Hz - Hz"));
}

void VectorModuleWidget::initCursor()
{
    QCustomPlot* plot = ui->vectorFFTAll;
    const QPen pen(QColor(QStringLiteral("#F5A623")), 1, Qt::DashLine);
    // The lines span the shown ranges, whatever the data make of them.
    m_cursorLineH = new QCPItemLine(plot);
    m_cursorLineV = new QCPItemLine(plot);
    for (QCPItemLine* line : {m_cursorLineH, m_cursorLineV})
        line->setPen(pen);
    // The horizontal line takes x as a fraction of the rect and y in data units, and the vertical
    // line the reverse. Each line therefore runs edge to edge at one data value: 0.1 on y and 60
    // Hz on x to start.
    for (QCPItemPosition* p : {m_cursorLineH->start, m_cursorLineH->end})
        p->setTypeX(QCPItemPosition::ptAxisRectRatio);
    for (QCPItemPosition* p : {m_cursorLineV->start, m_cursorLineV->end})
        p->setTypeY(QCPItemPosition::ptAxisRectRatio);
    m_cursorLineH->start->setCoords(0.0, 0.1);
    m_cursorLineH->end->setCoords(1.0, 0.1);
    m_cursorLineV->start->setCoords(60.0, 1.0);
    m_cursorLineV->end->setCoords(60.0, 0.0);
    // Without mouse tracking, mouseMove fires only while a button is held.
    plot->setMouseTracking(true);
    connect(plot, &QCustomPlot::mouseMove, this, &VectorModuleWidget::onSpectrumMouseMove);
}

void VectorModuleWidget::initCombinedPlot()
{
    QCustomPlot* plot = ui->vectorXYZ;
    // Only X, Y and Z are overlaid, since S has no overlay graph; this is why drawNext checks c <
    // 3.
    for (int c = 0; c < 3; ++c) {
        m_combinedGraphs[c] = plot->addGraph();
        m_combinedGraphs[c]->setName(QLatin1String(ChannelNames[c]));
        static const Qt::GlobalColor pens[3] = {Qt::red, Qt::green, Qt::cyan};
        m_combinedGraphs[c]->setPen(QPen(pens[c], 1));
    }
    plot->xAxis->grid()->setVisible(false);
    plot->yAxis->grid()->setVisible(false);
    // ssNone keeps the step exactly as set instead of letting the ticker rescale it. The 200 is
    // only a starting value: setCombinedRange changes the step with each new range.
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(200);
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    plot->yAxis->setTicker(ticker);
}

void VectorModuleWidget::initStyle()
{
    for (QLabel* label : {ui->label, ui->label_2, ui->label_3, ui->label_4, ui->label_5})
        label->setStyleSheet(QLatin1String(LabelStyle));
    for (QLineEdit* field : {ui->edt_MeasTime, ui->edt_CursorHz, ui->edt_nTHz})
        field->setStyleSheet(QLatin1String(FieldStyle));
    ui->btn_CombinePlots->setStyleSheet(QString::fromUtf8(CombineButtonStyle));
}

// ---- input ---------------------------------------------------------------------

void VectorModuleWidget::slots_updateVectorForm(FIDVectorData vecFid)
{
    m_queue.push(vecFid);
}

void VectorModuleWidget::onMeasTimeEdited()
{
    bool ok = false;
    int seconds = ui->edt_MeasTime->text().toInt(&ok);
    // Repeats the validator's rule for text that reaches here unchecked, so SharedState only ever
    // gets a span from 1 to 60.
    if (!ok || seconds < 1 || seconds > 60) {
        ui->edt_MeasTime->setText(QStringLiteral("1"));
        seconds = 1;
    }
    SharedState::instance().setVectorTimeSpan(seconds);
}

void VectorModuleWidget::onSpectrumMouseMove(QMouseEvent* event)
{
    QCustomPlot* plot = ui->vectorFFTAll;
    const double x = plot->xAxis->pixelToCoord(qRound(event->localPos().x()));
    const double y = plot->yAxis->pixelToCoord(qRound(event->localPos().y()));
    // A y that is not above zero (or is NaN), or an x that is not finite, leaves the cross-hair
    // and both fields as they were.
    if (!(y > 0) || !std::isfinite(x))
        return;
    m_cursorLineV->start->setCoords(x, 1.0);
    m_cursorLineV->end->setCoords(x, 0.0);
    m_cursorLineH->start->setCoords(0.0, y);
    m_cursorLineH->end->setCoords(1.0, y);
    // Frequency with one decimal, e.g. 60.0; amplitude in scientific form, e.g. 1.23e-02.
    ui->edt_CursorHz->setText(QString::number(x, 'f', 1));
    ui->edt_nTHz->setText(QString::number(y, 'e', 2));
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// ---- drawing -------------------------------------------------------------------

void VectorModuleWidget::clearPlot()
{
    // m_keys is kept, since it only maps sample index to time and drawNext reuses it. The axis
    // ranges also stay until the next record sets them.
    m_queue.clear();
    for (int c = 0; c < ChannelCount; ++c) {
        m_windows[c].clear();
        m_timeGraphs[c]->data()->clear();
        m_spectrumGraphs[c]->data()->clear();
        for (QCPItemText* label : qAsConst(m_valueLabels[c]))
            label->setText(QString());
        m_timePlots[c]->replot(QCustomPlot::rpQueuedReplot);
    }
    for (const QPointer<QCPGraph>& graph : m_combinedGraphs)
        graph->data()->clear();
    ui->vectorXYZ->replot(QCustomPlot::rpQueuedReplot);
    ui->vectorFFTAll->replot(QCustomPlot::rpQueuedReplot);
}

void VectorModuleWidget::drawNext()
{
    const FIDVectorData record = m_queue.pop();
    const QVector<double>* const values[] = {&record.x, &record.y, &record.z, &record.s};
    // A record with spectra but no samples still goes on, so spectra can be drawn without new time
    // data.
    if (record.x.isEmpty() && record.y.isEmpty() && record.z.isEmpty() && record.s.isEmpty() &&
        !record.hasSpectra)
        return; // nothing queued

    // A sample that is not finite is left out of every window; when the four
    // channels hold one value per record, its whole record is left out, so
    // that the windows stay aligned in time.
    const int count = record.x.size();
    // With counts 5, 5, 5, 5 the aligned path runs; with 5, 5, 4, 5 each channel is filtered on
    // its own and the windows may drift apart.
    const bool aligned =
        record.y.size() == count && record.z.size() == count && record.s.size() == count;
    for (int i = 0; aligned && i < count; ++i) {
        bool finite = true;
        for (int c = 0; c < ChannelCount; ++c)
            finite = finite && std::isfinite(values[c]->at(i));
        if (finite)
            for (int c = 0; c < ChannelCount; ++c)
                m_windows[c].append(values[c]->at(i));
    }
    for (int c = 0; !aligned && c < ChannelCount; ++c)
        for (const double v : *values[c])
            if (std::isfinite(v))
                m_windows[c].append(v);

    // chartTime comes from ParamManager and is raised to at least 1 s, so a zero or negative value
    // still gives a span.
    const int span = std::max(1, m_paramManager->dataParam().chartTime);
    // For example, a 10 s span at 100 ms spacing keeps 100 records per channel.
    const int limit = span * 1000 / Instrument::VectorSpacingMs; // records in the span, truncated
    const QVector<double>* const freqs[] = {&record.xFreq, &record.yFreq, &record.zFreq,
                                            &record.sFreq};
    const QVector<double>* const amps[] = {&record.xAsd, &record.yAsd, &record.zAsd, &record.sAsd};
    // These start inverted, so max >= min holds only once some channel has contributed; otherwise
    // the old ranges stay.
    double ampMin = HUGE_VAL, ampMax = -HUGE_VAL;
    double combinedMin = HUGE_VAL, combinedMax = -HUGE_VAL;

    for (int c = 0; c < ChannelCount; ++c) {
        QVector<double>& window = m_windows[c];
        // Drops the oldest samples from the front so that only the newest limit remain.
        if (window.size() > limit)
            window.remove(0, window.size() - limit);
        const int n = window.size();
        // m_keys is shared by all channels and only grows, with key i equal to i spacings in
        // seconds. The oldest kept sample therefore sits at 0 and the newest at (n-1) spacings, so
        // a full window scrolls left.
        for (int i = m_keys.size(); i < n; ++i)
            m_keys.append(i * Instrument::VectorSpacingS);
        const QVector<double> keys = m_keys.mid(0, n);
        // true tells the graph that the keys are already ascending, which saves a sort.
        m_timeGraphs[c]->setData(keys, window, true);

        // An empty window keeps the last ranges and read-outs.
        if (n > 0) {
            const auto [lo, hi] = std::minmax_element(window.constBegin(), window.constEnd());
            const double minimum = *lo, maximum = *hi;
            // The margin is a tenth of the spread. A flat window at 50000 gives max(0.05, 0.5) =
            // 0.5, so the range is 49999.5 to 50000.5; a flat window at 2000000 gives a margin of
            // 2.
            double margin = (maximum - minimum) / 10;
            if (!(margin > 0))
                margin = std::max(std::abs(maximum) * 1e-6, 0.5);
            // Maximum and minimum are shown with six significant digits, and the newest value with
            // two decimals.
            m_valueLabels[c][0]->setText(QString::number(maximum, 'g', 6));
            m_valueLabels[c][1]->setText(QString::number(minimum, 'g', 6));
            m_valueLabels[c][2]->setText(QString::number(window.last(), 'f', 2));
            m_timePlots[c]->yAxis->setRange(minimum - margin, maximum + margin);
            m_timePlots[c]->xAxis->setRange(0, span);
            // Only overlay channels that are switched on and hold data widen the overlay's range.
            if (c < 3 && m_combinedVisible[c]) {
                combinedMin = std::min(combinedMin, minimum);
                combinedMax = std::max(combinedMax, maximum);
            }
        }
        m_timePlots[c]->replot(QCustomPlot::rpQueuedReplot);

        if (record.hasSpectra) {
            // A log axis shows positive amplitudes only.
            QVector<double> f, a;
            // The frequency and amplitude lists may differ in length; only paired bins are used.
            const int bins = std::min(freqs[c]->size(), amps[c]->size());
            f.reserve(bins);
            a.reserve(bins);
            for (int i = 0; i < bins; ++i) {
                const double fi = freqs[c]->at(i), ai = amps[c]->at(i);
                if (std::isfinite(fi) && std::isfinite(ai) && ai > 0) {
                    f.append(fi);
                    a.append(ai);
                }
            }
            // Hidden channels still get their data, so showing them needs no new record, but they
            // do not stretch the y range.
            if (m_spectrumVisible[c] && !a.isEmpty()) {
                const auto [lo, hi] = std::minmax_element(a.constBegin(), a.constEnd());
                ampMin = std::min(ampMin, *lo);
                ampMax = std::max(ampMax, *hi);
            }
            m_spectrumGraphs[c]->setData(f, a, true);
        } else {
            // A record without spectra empties the spectrum graphs instead of keeping the last
            // ones.
            m_spectrumGraphs[c]->data()->clear();
        }
        if (c < 3)
            m_combinedGraphs[c]->setData(keys, window, true);
    }

    QCustomPlot* spectrum = ui->vectorFFTAll;
    if (record.hasSpectra) {
        if (ampMax >= ampMin) {
            // A tenth of the span on each side, in decades.
            const double factor = std::max(std::pow(ampMax / ampMin, 0.1), 1.2);
            spectrum->yAxis->setRange(ampMin / factor, ampMax * factor);
        }
        // 0 to half the sample rate: the highest frequency a spectrum taken at that rate holds.
        spectrum->xAxis->setRange(0, Instrument::VectorSampleRate / 2);
    }
    spectrum->replot(QCustomPlot::rpQueuedReplot);

    // Skipped when no visible X, Y or Z channel had data, so the overlay keeps its last y range.
    if (combinedMax >= combinedMin)
        setCombinedRange(combinedMin, combinedMax);
    // The overlay uses the same keys as the traces, so it shares their 0..span x range.
    ui->vectorXYZ->xAxis->setRange(0, span);
    ui->vectorXYZ->replot(QCustomPlot::rpQueuedReplot);
}

void VectorModuleWidget::setCombinedRange(double minimum, double maximum)
{
    // Widens the range by a tenth on each side and rounds outward to multiples of 5. For example,
    // min 12 and max 37 give a margin of 2.5, a range of 5..40, a width of 35 and a step of 5. A
    // flat 20..20 rounds to 20..20, so lower drops to 15.
    const double margin = (maximum - minimum) / 10;
    const double upper = 5 * std::ceil((maximum + margin) / 5);
    double lower = 5 * std::floor((minimum - margin) / 5);
    if (!(upper > lower))
        lower = upper - 5;
    QCustomPlot* plot = ui->vectorXYZ;
    plot->yAxis->setRange(lower, upper);
    // The cast succeeds for the fixed ticker installed by initCombinedPlot; any other ticker keeps
    // its own step.
    if (auto ticker = plot->yAxis->ticker().dynamicCast<QCPAxisTickerFixed>())
        ticker->setTickStep(combinedTickStep(upper - lower));
}
