// The map section of the editor: visibility, address, geocoding, pin colour and symbol.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/LocationPrecision.h"
#include "model/MapVisibility.h"
#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileColor.h"
#include "profile/ProfileStyle.h"
#include "profile/editor/EditorForm.h"
#include "profile/editor/PinSymbolPicker.h"
#include "profile/editor/ProfileEditorRules.h"
#include "profile/editor/ProfileEditorSheet.h"
#include "profile/editor/ProfileGeocoder.h"
#include "state/TradeloomAppState.h"

namespace knackmap::editor {

namespace style = knackmap::profile::style;

namespace {

// One colour of the palette, with a check mark on the draft's colour.
class ColorSwatch : public QAbstractButton
{
public:
    // Keeps the hex as the dynamic "hex" property and uses it as the tooltip and the accessible
    // name. If colorFromHex cannot read it, m_color stays a default-constructed QColor.
    ColorSwatch(const QString &hex, QWidget *parent) : QAbstractButton(parent)
    {
        setProperty("hex", hex);
        // The fixed 34 × 30 size leaves a margin around the 26-pixel circle that paintEvent
        // centres, so the hover and focus rings fit beside it.
        setFixedSize(34, 30);
        setToolTip(hex);
        setAccessibleName(hex);
        setCursor(Qt::PointingHandCursor);
        // Tab focus only: a click does not give the swatch focus, so the dashed ring shows only
        // while moving through the palette with the keyboard.
        setFocusPolicy(Qt::TabFocus);
        // Without WA_Hover no repaint happens when the pointer enters or leaves, and the
        // underMouse() ring would lag behind the pointer.
        setAttribute(Qt::WA_Hover);
        if (const auto color = knackmap::profile::colorFromHex(hex))
            m_color = *color;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres a 26-pixel circle. For the fixed 34 × 30 size it spans x 4–30 and y 2–28.
        const QRectF circle(width() / 2.0 - 13, height() / 2.0 - 13, 26, 26);
        // Keyboard focus is a dashed accent ring, unlike the check mark of the chosen colour; the
        // pointer gets a faint solid one.
        if (hasFocus()) {
            QPen ring(style::accent(palette()), 1.5, Qt::DashLine);
            painter.setPen(ring);
            painter.drawEllipse(circle.adjusted(-2.5, -2.5, 2.5, 2.5));
        } else if (underMouse()) {
            painter.setPen(QPen(style::separator(palette()), 2));
            painter.drawEllipse(circle.adjusted(-2, -2, 2, 2));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(circle);
        // The check mark follows the dynamic "selected" property, not the button's checked state.
        // The 12-pixel glyph is centred by stepping back 6 pixels from the middle.
        if (property("selected").toBool()) {
            const QSize glyph(12, 12);
            painter.drawPixmap(
                QPointF(width() / 2.0 - 6, height() / 2.0 - 6),
                platform::symbolPixmap(QStringLiteral("checkmark"), glyph, devicePixelRatioF(), Qt::white));
        }
    }

private:
    // Fill colour read once from the hex in the constructor; it does not change afterwards.
    QColor m_color;
};

} // namespace

// Pairs the field with its draft member in m_coordinateFields, alongside the text fields from
// bindLineEdit. The draft is written only when editing finishes, not on each keystroke.
QLineEdit *ProfileEditorSheet::bindCoordinate(const QString &objectName, double ProfileDraft::*field,
                                              QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    m_coordinateFields.insert(edit, field);
    // The draft holds numbers, never the typed text: a text the locale cannot read puts the value back.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, field] {
        bool ok = false;
        // Parses with the default locale, so the decimal separator is the user's. Surrounding
        // spaces are ignored.
        const double value = QLocale().toDouble(edit->text().trimmed(), &ok);
        edit->setModified(false);
        // An unreadable text, or one equal to the stored number, is not written. Instead
        // syncFromDraft rewrites the field from the draft, so the typed text is replaced by the
        // draft's value.
        if (ok && value != draft().*field)
            editDraft([&](ProfileDraft &d) { d.*field = value; });
        else
            syncFromDraft();
    });
    return edit;
}

QWidget *ProfileEditorSheet::buildMapSection()
{
    auto *section = new FormSection(tr("Map"));
    section->setObjectName(QStringLiteral("mapSection"));

    m_showOnMap = new QCheckBox(tr("Show my profile on the map"), section);
    m_showOnMap->setObjectName(QStringLiteral("showOnMap"));
    connect(m_showOnMap, &QCheckBox::toggled, this,
            [this](bool on) { editDraft([&](ProfileDraft &d) { d.isVisibleOnMap = on; }); });
    section->addRow(m_showOnMap);

    m_visibility = new QComboBox(section);
    m_visibility->setObjectName(QStringLiteral("mapVisibility"));
    // Items follow allCases order, so casting a row index back with MapVisibility(index) depends
    // on that order matching the enum's values.
    for (MapVisibility visibility : allCases<MapVisibility>())
        m_visibility->addItem(title(visibility));
    // activated fires only on user choice, not when the index is set from the draft, so syncing
    // the combo never writes back into the draft.
    connect(m_visibility, &QComboBox::activated, this, [this](int index) {
        editDraft([&](ProfileDraft &d) { d.mapVisibility = MapVisibility(index); });
    });
    section->addRow(tr("Who can see me"), m_visibility);

    m_precision = new QComboBox(section);
    m_precision->setObjectName(QStringLiteral("locationPrecision"));
    // Same order-to-enum rule as the visibility combo: row index i becomes LocationPrecision(i).
    for (LocationPrecision precision : allCases<LocationPrecision>())
        m_precision->addItem(title(precision));
    connect(m_precision, &QComboBox::activated, this, [this](int index) {
        editDraft([&](ProfileDraft &d) { d.locationPrecision = LocationPrecision(index); });
    });
    section->addRow(tr("Location precision"), m_precision);

    m_summary = makeCaption(QString(), section);
    m_summary->setObjectName(QStringLiteral("mapSummary"));
    section->addRow(m_summary);

    // Street, city and country are the three inputs geocodeAddress reads from the draft.
    QLineEdit *street = bindLineEdit(QStringLiteral("streetAddress"), &ProfileDraft::streetAddress, section);
    street->setPlaceholderText(tr("123 Main St, Suite 4"));
    section->addRow(tr("Street address"), street);
    section->addRow(tr("City"), bindLineEdit(QStringLiteral("city"), &ProfileDraft::city, section));
    section->addRow(tr("Country"), bindLineEdit(QStringLiteral("country"), &ProfileDraft::country, section));

    auto *coordinates = new QWidget(section);
    auto *coordinateLayout = new QHBoxLayout(coordinates);
    coordinateLayout->setContentsMargins(0, 0, 0, 0);
    // Each label names its field for screen readers.
    auto *latitudeLabel = new QLabel(tr("Latitude"), coordinates);
    coordinateLayout->addWidget(latitudeLabel);
    QLineEdit *latitude = bindCoordinate(QStringLiteral("latitude"), &ProfileDraft::latitude, coordinates);
    // The buddy gives each label's name to the coordinate field next to it.
    latitudeLabel->setBuddy(latitude);
    coordinateLayout->addWidget(latitude, 1);
    coordinateLayout->addSpacing(6);
    auto *longitudeLabel = new QLabel(tr("Longitude"), coordinates);
    coordinateLayout->addWidget(longitudeLabel);
    QLineEdit *longitude = bindCoordinate(QStringLiteral("longitude"), &ProfileDraft::longitude, coordinates);
    longitudeLabel->setBuddy(longitude);
    coordinateLayout->addWidget(longitude, 1);
    coordinateLayout->addSpacing(6);
    m_geocodeButton = makeLabel(tr("Geocode"), QStringLiteral("mappin.and.ellipse"), coordinates);
    m_geocodeButton->setObjectName(QStringLiteral("geocodeButton"));
    // The coroutine Task is dropped here, so the lookup runs on its own after the click.
    connect(m_geocodeButton, &QPushButton::clicked, this, [this] { geocodeAddress(); });
    coordinateLayout->addWidget(m_geocodeButton);
    // Hidden until setGeocoding(true) shows it in place of the disabled button's activity.
    m_geocodeBusy = new BusyIndicator(coordinates);
    m_geocodeBusy->hide();
    coordinateLayout->addWidget(m_geocodeBusy);
    section->addRow(coordinates);

    m_geocodeLabel = makeCaption(QString(), section);
    m_geocodeLabel->setObjectName(QStringLiteral("geocodeMessage"));
    section->addRow(m_geocodeLabel);

    auto *hint = new QWidget(section);
    auto *hintLayout = new QVBoxLayout(hint);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    auto *hintRow = new QHBoxLayout;
    auto *hintIcon = new QLabel(hint);
    hintIcon->setPixmap(platform::symbolPixmap(QStringLiteral("mappin.slash"), QSize(14, 14),
                                               devicePixelRatioF(), style::secondaryText(palette())));
    hintRow->addWidget(hintIcon, 0, Qt::AlignTop);
    hintRow->addWidget(
        makeCaption(tr("Enter an address and click Geocode before updating if you want this profile "
                       "to appear at the right place on the map."),
                    hint),
        1);
    hintLayout->addLayout(hintRow);
    m_dontAskAgain = new QCheckBox(tr("Don't ask again"), hint);
    m_dontAskAgain->setObjectName(QStringLiteral("dontAskAgain"));
    m_dontAskAgain->setFont(style::font(style::TextStyle::Caption));
    // The checkbox feeds the setter directly, with no round trip through the draft.
    connect(m_dontAskAgain, &QCheckBox::toggled, this,
            &ProfileEditorSheet::setSuppressMissingMapLocationWarning);
    hintLayout->addWidget(m_dontAskAgain);
    // The row widget returned by addRow is kept so the hint as a whole can be shown or hidden
    // later.
    m_missingLocationHint = section->addRow(hint);
    m_missingLocationHint->setObjectName(QStringLiteral("missingLocationHint"));

    auto *colors = new QWidget(section);
    auto *colorLayout = new QVBoxLayout(colors);
    colorLayout->setContentsMargins(0, 0, 0, 0);
    colorLayout->setSpacing(8);
    colorLayout->addWidget(new QLabel(tr("Pin color"), colors));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Bound by const reference; each swatch copies its own hex.
    const QStringList &palette = pinColors();
    for (int i = 0; i < palette.size(); ++i) {
        auto *swatch = new ColorSwatch(palette.at(i), colors);
        swatch->setObjectName(QStringLiteral("pinColor"));
        const QString hex = palette.at(i);
        // The hex is captured by value, so each swatch selects its own palette entry.
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] { selectPinColor(hex); });
        m_swatches.append(swatch);
        // Six swatches per row: entry 8 lands in row 1, column 2.
        grid->addWidget(swatch, i / 6, i % 6);
    }
    auto *gridRow = new QHBoxLayout;
    // Equal stretches on both sides centre the grid within the section.
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    colorLayout->addLayout(gridRow);
    section->addRow(colors);

    // The picker never owns the symbol name. It reads it from the draft through the first callback
    // and writes it back through editDraft with the second.
    m_symbolPicker = new PinSymbolPicker(
        [this] { return draft().pinSymbolName; },
        [this](const QString &name) { editDraft([&](ProfileDraft &d) { d.pinSymbolName = name; }); },
        section);
    m_symbolPicker->setObjectName(QStringLiteral("pinSymbolPicker"));
    section->addRow(m_symbolPicker);
    return section;
}

// Only records the hex in the draft; swatch painting depends on the "selected" property.
void ProfileEditorSheet::selectPinColor(const QString &hex)
{
    editDraft([&](ProfileDraft &d) { d.pinColorHex = hex; });
}

void ProfileEditorSheet::setGeocoding(bool geocoding)
{
    // m_isGeocoding is what stops geocodeAddress from starting a second lookup.
    m_isGeocoding = geocoding;
    // Disabling the button hands the keyboard to the next control (a colour swatch). When nothing else
    // took it meanwhile, the keyboard goes back to the button once the lookup is done.
    const bool hadFocus = m_geocodeButton->hasFocus();
    m_geocodeButton->setEnabled(!geocoding);
    m_geocodeBusy->setVisible(geocoding);
    if (geocoding) {
        // Read after the button was disabled, so this is the control that received focus. It is
        // null when no control took it.
        m_focusTakenFromGeocode = hadFocus ? QApplication::focusWidget() : nullptr;
        if (hadFocus && !m_focusTakenFromGeocode)
            m_focusTakenFromGeocode = m_geocodeButton; // no other control could take it
    } else {
        // Focus is given back only if it still sits on the control that took it. A control the
        // user chose meanwhile keeps focus.
        if (m_focusTakenFromGeocode && QApplication::focusWidget() == m_focusTakenFromGeocode)
            m_geocodeButton->setFocus(Qt::OtherFocusReason);
        m_focusTakenFromGeocode = nullptr;
    }
}

// Looks up coordinates for the draft's address and writes them into the draft, reporting success
// or failure in m_geocodeMessage.
QCoro::Task<> ProfileEditorSheet::geocodeAddress()
{
    // Guard against a second click or call while a lookup is pending.
    if (m_isGeocoding)
        co_return;
    // The sheet may be destroyed while the coroutine is suspended. The QPointer tells whether it
    // still exists, and the shared_ptr copy keeps the geocoder alive until the lookup resolves.
    QPointer<ProfileEditorSheet> self(this);
    std::shared_ptr<ProfileGeocoder> geocoder = m_services.geocoder;
    setGeocoding(true);
    // The previous result message is cleared before the lookup, so a stale message is not shown
    // beside the busy indicator.
    m_geocodeMessage.reset();
    syncMessages();
    // The address is copied now; edits made while the lookup runs do not change what is looked up.
    const ProfileDraft start = draft();

    std::optional<ProfileGeocoder::Result> result;
    QString failure;
    try {
        const ProfileGeocoder::Result found =
            co_await geocoder->geocode(start.streetAddress, start.city, start.country);
        result = found;
    } catch (const ProfileGeocoder::Failure &error) {
        failure = error.errorDescription();
    }
    // The sheet is gone, so no member is touched after the await.
    if (!self)
        co_return;
    if (result) {
        // Coordinates are always replaced. City and country from the result are used only where
        // the draft's own value is blank and the result's is not empty.
        editDraft([&](ProfileDraft &d) {
            d.latitude = result->latitude;
            d.longitude = result->longitude;
            if (TextTools::isBlank(d.city) && !result->city.isEmpty())
                d.city = result->city;
            if (TextTools::isBlank(d.country) && !result->country.isEmpty())
                d.country = result->country;
        });
        m_geocodeMessage = locatedMessage(result->latitude, result->longitude);
    } else {
        m_geocodeMessage = failure;
    }
    // Busy state ends before the messages are refreshed, so the button is enabled again when the
    // result appears.
    setGeocoding(false);
    syncMessages();
}

} // namespace knackmap::editor
