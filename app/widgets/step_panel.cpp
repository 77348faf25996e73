// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/step_panel.h"

#include <QPainter>
#include <QPainterPath>

namespace kavero {

namespace {

// Where the steps stand on the panel (in its pixels): the panel picture
// draws its heading above the first.
constexpr qreal kLeft = 26;
// The centre of the first disc. Each later step sits kSpacing lower, at kFirst + i * kSpacing. The
// third step (i = 2) is at 64 + 120 = 184.
constexpr qreal kFirst = 64;
constexpr qreal kSpacing = 60;
// The connector between two discs keeps 4 px clear of each disc. With these values it runs from y
// + 15.5 to y + 44.5.
constexpr qreal kRadius = 11.5;

const QColor kAmber(0xf0, 0xa0, 0x30);
const QColor kAmberLight(0xff, 0xd2, 0x7a);
const QColor kSilver(0xe6, 0xe8, 0xeb);
const QColor kSilverDim(0xaa, 0xb1, 0xba);
const QColor kMuted(0x6c, 0x72, 0x7b);
// The explanation under a step not yet reached: dimmer than its title, yet
// 4.5:1 against the panel, readable as body text must be.
const QColor kDetailDim(0x9a, 0xa1, 0xab);
const QColor kInk(0x17, 0x19, 0x1c);
const QColor kInkLight(0x3a, 0x3e, 0x45);

// The pixel size is rounded, so the detail sizes 9.0 and 8.5 both come out at 9 px.
QFont PanelFont(qreal pixels, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setPixelSize(qRound(pixels));
    font.setBold(bold);
    return font;
}

}  // namespace

// Both flows have four steps. Any flow other than FileList gets the single-file steps.
std::vector<WizardStep> FlowSteps(WizardFlow flow)
{
    if (flow == WizardFlow::FileList)
        return {{QStringLiteral("Select files"), QStringLiteral("a list of PDF files")},
                {QStringLiteral("File list"), QStringLiteral("add or search files")},
                {QStringLiteral("Recovery mode"), QStringLiteral("Standard or Advanced")},
                {QStringLiteral("Save"), QStringLiteral("in a folder you pick")}};
    return {{QStringLiteral("Select file"), QStringLiteral("one PDF file")},
            {QStringLiteral("Recovery mode"), QStringLiteral("Standard or Advanced")},
            {QStringLiteral("Preview"), QStringLiteral("pages and images")},
            {QStringLiteral("Save"), QStringLiteral("in a folder you pick")}};
}

CStepPanel::CStepPanel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

// current is stored unchecked, and each paint compares it with every index. A negative value marks
// no step. A value at or past the count marks every step done.
void CStepPanel::SetSteps(WizardFlow flow, int current)
{
    m_flow = flow;
    m_nCurrent = current;
    // Only schedules a repaint; paintEvent reads the stored flow and step.
    update();
}

QStringList CStepPanel::Titles() const
{
    QStringList titles;
    for (const WizardStep& s : FlowSteps(m_flow)) titles << s.m_strTitle;
    return titles;
}

void CStepPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The steps are rebuilt on each paint, so they always match m_flow.
    const std::vector<WizardStep> steps = FlowSteps(m_flow);
    const int count = static_cast<int>(steps.size());
    for (int i = 0; i < count; ++i) {
        const qreal y = kFirst + i * kSpacing;
        const bool current = i == m_nCurrent;
        const bool done = i < m_nCurrent;
        // There is no connector below the last step. A connector turns amber once the step above
        // it is done.
        if (i + 1 < count) {
            p.setPen(QPen(done ? kAmber : kInkLight, 1.4, Qt::DotLine, Qt::RoundCap));
            p.drawLine(QPointF(kLeft, y + kRadius + 4), QPointF(kLeft, y + kSpacing - kRadius - 4));
        }
        if (current) {
            // A bar at the panel's edge and a lit band behind the step.
            p.fillRect(QRectF(0, y - 22, 4, 46), kAmber);
            // The band runs from the bar to 2 px short of the right edge, from y - 22 to y + 24.
            p.fillRect(QRectF(4, y - 22, width() - 6, 46), QColor(255, 255, 255, 18));
        }
        QLinearGradient disc(QPointF(kLeft, y - kRadius), QPointF(kLeft, y + kRadius));
        disc.setColorAt(0.0, current ? kAmberLight : kInkLight);
        disc.setColorAt(1.0, current ? kAmber : kInk);
        // Done and current steps share the amber outline; only the fill and the number colour tell
        // them apart.
        p.setPen(QPen(current || done ? kAmber : kMuted, 1.5));
        p.setBrush(disc);
        p.drawEllipse(QPointF(kLeft, y), kRadius, kRadius);

        p.setFont(PanelFont(12, true));
        p.setPen(current ? kInk : (done ? kAmberLight : kMuted));
        // The number is 1-based and centred in the disc's bounding square.
        p.drawText(QRectF(kLeft - kRadius, y - kRadius, 2 * kRadius, 2 * kRadius), Qt::AlignCenter, QString::number(i + 1));
        p.setPen(current ? QColor(Qt::white) : (done ? kSilver : kSilverDim));
        // The title still uses the 12 px bold font set for the number. It starts 19 px right of
        // the disc centre, with its baseline 1 px above that centre.
        p.drawText(QPointF(kLeft + 19, y - 1), steps[static_cast<std::size_t>(i)].m_strTitle);
        // The explanation keeps clear of the panel's right edge: a long one
        // is set a little smaller.
        const QString& detail = steps[static_cast<std::size_t>(i)].m_strDetail;
        // For a 200 px panel: 200 - 45 - 8 = 147 px.
        const qreal room = width() - (kLeft + 19) - 8;
        // Shrinks by 0.5 px until the detail fits. It stops at 8.0 even if the detail is still too
        // wide.
        qreal pixels = 9.5;
        while (pixels > 8.0 && QFontMetricsF(PanelFont(pixels, false)).horizontalAdvance(detail) > room) pixels -= 0.5;
        p.setFont(PanelFont(pixels, false));
        p.setPen(current ? kSilver : kDetailDim);
        p.drawText(QPointF(kLeft + 19, y + 13), detail);
    }
}

}  // namespace kavero
