#include "ComputerKit/AtSpi.h"

#include "Support/OnDemandLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <mutex>

// GLib's headers after Qt's: Qt is built with QT_NO_KEYWORDS, so GLib's
// `signals` members do not clash.
#include <atspi/atspi.h>

using namespace Qt::StringLiterals;

namespace pellox::AtSpi {

namespace {

// libatspi, and the GObject calls that go with it, opened at the first
// accessibility call rather than at start-up. The first call throws
// LibraryUnavailable when the library cannot be opened; connection() reads
// that as a bus that is not there.
struct AtspiLibrary {
    decltype(&::atspi_accessible_get_accessible_id) atspi_accessible_get_accessible_id;
    decltype(&::atspi_accessible_get_action_iface) atspi_accessible_get_action_iface;
    decltype(&::atspi_accessible_get_attributes) atspi_accessible_get_attributes;
    decltype(&::atspi_accessible_get_child_at_index) atspi_accessible_get_child_at_index;
    decltype(&::atspi_accessible_get_child_count) atspi_accessible_get_child_count;
    decltype(&::atspi_accessible_get_collection_iface) atspi_accessible_get_collection_iface;
    decltype(&::atspi_accessible_get_component_iface) atspi_accessible_get_component_iface;
    decltype(&::atspi_accessible_get_description) atspi_accessible_get_description;
    decltype(&::atspi_accessible_get_name) atspi_accessible_get_name;
    decltype(&::atspi_accessible_get_process_id) atspi_accessible_get_process_id;
    decltype(&::atspi_accessible_get_relation_set) atspi_accessible_get_relation_set;
    decltype(&::atspi_accessible_get_role) atspi_accessible_get_role;
    decltype(&::atspi_accessible_get_state_set) atspi_accessible_get_state_set;
    decltype(&::atspi_accessible_get_text_iface) atspi_accessible_get_text_iface;
    decltype(&::atspi_accessible_get_value_iface) atspi_accessible_get_value_iface;
    decltype(&::atspi_action_do_action) atspi_action_do_action;
    decltype(&::atspi_action_get_n_actions) atspi_action_get_n_actions;
    decltype(&::atspi_collection_get_matches) atspi_collection_get_matches;
    decltype(&::atspi_component_get_extents) atspi_component_get_extents;
    decltype(&::atspi_get_desktop) atspi_get_desktop;
    decltype(&::atspi_init) atspi_init;
    decltype(&::atspi_match_rule_new) atspi_match_rule_new;
    decltype(&::atspi_relation_get_n_targets) atspi_relation_get_n_targets;
    decltype(&::atspi_relation_get_relation_type) atspi_relation_get_relation_type;
    decltype(&::atspi_relation_get_target) atspi_relation_get_target;
    decltype(&::atspi_role_get_name) atspi_role_get_name;
    decltype(&::atspi_set_main_context) atspi_set_main_context;
    decltype(&::atspi_set_timeout) atspi_set_timeout;
    decltype(&::atspi_state_set_contains) atspi_state_set_contains;
    decltype(&::atspi_state_set_new) atspi_state_set_new;
    decltype(&::atspi_text_get_character_count) atspi_text_get_character_count;
    decltype(&::atspi_text_get_n_selections) atspi_text_get_n_selections;
    decltype(&::atspi_text_get_selection) atspi_text_get_selection;
    decltype(&::atspi_text_get_text) atspi_text_get_text;
    decltype(&::atspi_value_get_current_value) atspi_value_get_current_value;
    decltype(&::g_object_ref) g_object_ref;
    decltype(&::g_object_unref) g_object_unref;
};

const AtspiLibrary &atspi()
{
    static const AtspiLibrary loaded = [] {
        static OnDemandLibrary library("libatspi.so.0");
        AtspiLibrary loaded;
        library.bind(loaded.atspi_accessible_get_accessible_id, "atspi_accessible_get_accessible_id");
        library.bind(loaded.atspi_accessible_get_action_iface, "atspi_accessible_get_action_iface");
        library.bind(loaded.atspi_accessible_get_attributes, "atspi_accessible_get_attributes");
        library.bind(loaded.atspi_accessible_get_child_at_index, "atspi_accessible_get_child_at_index");
        library.bind(loaded.atspi_accessible_get_child_count, "atspi_accessible_get_child_count");
        library.bind(loaded.atspi_accessible_get_collection_iface, "atspi_accessible_get_collection_iface");
        library.bind(loaded.atspi_accessible_get_component_iface, "atspi_accessible_get_component_iface");
        library.bind(loaded.atspi_accessible_get_description, "atspi_accessible_get_description");
        library.bind(loaded.atspi_accessible_get_name, "atspi_accessible_get_name");
        library.bind(loaded.atspi_accessible_get_process_id, "atspi_accessible_get_process_id");
        library.bind(loaded.atspi_accessible_get_relation_set, "atspi_accessible_get_relation_set");
        library.bind(loaded.atspi_accessible_get_role, "atspi_accessible_get_role");
        library.bind(loaded.atspi_accessible_get_state_set, "atspi_accessible_get_state_set");
        library.bind(loaded.atspi_accessible_get_text_iface, "atspi_accessible_get_text_iface");
        library.bind(loaded.atspi_accessible_get_value_iface, "atspi_accessible_get_value_iface");
        library.bind(loaded.atspi_action_do_action, "atspi_action_do_action");
        library.bind(loaded.atspi_action_get_n_actions, "atspi_action_get_n_actions");
        library.bind(loaded.atspi_collection_get_matches, "atspi_collection_get_matches");
        library.bind(loaded.atspi_component_get_extents, "atspi_component_get_extents");
        library.bind(loaded.atspi_get_desktop, "atspi_get_desktop");
        library.bind(loaded.atspi_init, "atspi_init");
        library.bind(loaded.atspi_match_rule_new, "atspi_match_rule_new");
        library.bind(loaded.atspi_relation_get_n_targets, "atspi_relation_get_n_targets");
        library.bind(loaded.atspi_relation_get_relation_type, "atspi_relation_get_relation_type");
        library.bind(loaded.atspi_relation_get_target, "atspi_relation_get_target");
        library.bind(loaded.atspi_role_get_name, "atspi_role_get_name");
        library.bind(loaded.atspi_set_main_context, "atspi_set_main_context");
        library.bind(loaded.atspi_set_timeout, "atspi_set_timeout");
        library.bind(loaded.atspi_state_set_contains, "atspi_state_set_contains");
        library.bind(loaded.atspi_state_set_new, "atspi_state_set_new");
        library.bind(loaded.atspi_text_get_character_count, "atspi_text_get_character_count");
        library.bind(loaded.atspi_text_get_n_selections, "atspi_text_get_n_selections");
        library.bind(loaded.atspi_text_get_selection, "atspi_text_get_selection");
        library.bind(loaded.atspi_text_get_text, "atspi_text_get_text");
        library.bind(loaded.atspi_value_get_current_value, "atspi_value_get_current_value");
        library.bind(loaded.g_object_ref, "g_object_ref");
        library.bind(loaded.g_object_unref, "g_object_unref");
        return loaded;
    }();
    return loaded;
}

std::recursive_mutex &libraryMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Set up once, under the library mutex.
struct Connection {
    bool attempted = false;
    bool connected = false;
    GMainContext *context = nullptr;
};

Connection &connection()
{
    static Connection state;
    if (!state.attempted) {
        state.attempted = true;
        try {
            atspi();
        } catch (const LibraryUnavailable &) {
            return state;
        }
        const int status = atspi().atspi_init();
        state.connected = status == 0 || status == 1;
        if (state.connected) {
            // Nothing but a thread holding the lock may dispatch the bus's messages.
            state.context = g_main_context_new();
            atspi().atspi_set_main_context(state.context);
        }
    }
    return state;
}

// Takes ownership of a GError and tells whether there was one.
bool failed(GError *error)
{
    if (!error)
        return false;
    g_error_free(error);
    return true;
}

std::optional<QString> takeText(gchar *text)
{
    if (!text)
        return std::nullopt;
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

template<typename T>
struct GObjectRef {
    T *object = nullptr;
    explicit GObjectRef(T *o) : object(o) {}
    ~GObjectRef()
    {
        if (object)
            atspi().g_object_unref(object);
    }
    GObjectRef(const GObjectRef &) = delete;
    GObjectRef &operator=(const GObjectRef &) = delete;
    explicit operator bool() const { return object != nullptr; }
};

// The AT-SPI roles as the accessibility role names desktop control speaks.
// Text entries depend on their states (single or multiple lines), so they are
// decided in roleName().
QString mappedRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON: return u"AXButton"_s;
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return u"AXMenuButton"_s;
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_TOGGLE_BUTTON: return u"AXCheckBox"_s;
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_PAGE_TAB: return u"AXRadioButton"_s;
    case ATSPI_ROLE_PASSWORD_TEXT: return u"AXTextField"_s;
    case ATSPI_ROLE_COMBO_BOX: return u"AXComboBox"_s;
    case ATSPI_ROLE_SPIN_BUTTON: return u"AXIncrementor"_s;
    case ATSPI_ROLE_SLIDER: return u"AXSlider"_s;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_PARAGRAPH: return u"AXStaticText"_s;
    case ATSPI_ROLE_LINK: return u"AXLink"_s;
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON: return u"AXImage"_s;
    case ATSPI_ROLE_HEADING: return u"AXHeading"_s;
    case ATSPI_ROLE_MENU_BAR: return u"AXMenuBar"_s;
    case ATSPI_ROLE_MENU: return u"AXMenu"_s;
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return u"AXMenuItem"_s;
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TREE_ITEM:
    case ATSPI_ROLE_TABLE_ROW: return u"AXRow"_s;
    case ATSPI_ROLE_TABLE_CELL: return u"AXCell"_s;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT: return u"AXWindow"_s;
    case ATSPI_ROLE_APPLICATION: return u"AXApplication"_s;
    case ATSPI_ROLE_TOOL_BAR: return u"AXToolbar"_s;
    case ATSPI_ROLE_PAGE_TAB_LIST: return u"AXTabGroup"_s;
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return u"AXList"_s;
    case ATSPI_ROLE_TABLE: return u"AXTable"_s;
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return u"AXOutline"_s;
    case ATSPI_ROLE_SCROLL_PANE: return u"AXScrollArea"_s;
    case ATSPI_ROLE_SCROLL_BAR: return u"AXScrollBar"_s;
    case ATSPI_ROLE_SPLIT_PANE: return u"AXSplitGroup"_s;
    case ATSPI_ROLE_PROGRESS_BAR: return u"AXProgressIndicator"_s;
    case ATSPI_ROLE_LEVEL_BAR: return u"AXLevelIndicator"_s;
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME: return u"AXWebArea"_s;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING: return u"AXGroup"_s;
    case ATSPI_ROLE_TOOL_TIP: return u"AXHelpTag"_s;
    default: break;
    }
    // Any other role keeps its own words: "layered pane" becomes "AXLayeredPane".
    QString name;
    if (gchar *raw = atspi().atspi_role_get_name(role)) {
        name = QString::fromUtf8(raw);
        g_free(raw);
    }
    QString camel = u"AX"_s;
    for (const QString &word : name.split(u' ', Qt::SkipEmptyParts))
        camel += word.left(1).toUpper() + word.mid(1);
    return camel;
}

bool isTextEntry(AtspiRole role)
{
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT;
}

struct RoleAndStates {
    bool ok = false;
    AtspiRole role = ATSPI_ROLE_INVALID;
    AtspiStateSet *states = nullptr; // owned

    ~RoleAndStates()
    {
        if (states)
            atspi().g_object_unref(states);
    }
    bool has(AtspiStateType state) const { return states && atspi().atspi_state_set_contains(states, state); }
    QString roleName() const
    {
        if (isTextEntry(role))
            return has(ATSPI_STATE_MULTI_LINE) ? u"AXTextArea"_s : u"AXTextField"_s;
        return mappedRole(role);
    }
    std::optional<QString> subrole() const
    {
        if (role == ATSPI_ROLE_PASSWORD_TEXT)
            return u"AXSecureTextField"_s;
        if (role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT)
            return u"AXDialog"_s;
        return std::nullopt;
    }
    bool secure() const { return role == ATSPI_ROLE_PASSWORD_TEXT; }
};

void readRoleAndStates(AtspiAccessible *accessible, RoleAndStates &out)
{
    GError *error = nullptr;
    out.role = atspi().atspi_accessible_get_role(accessible, &error);
    if (failed(error))
        return;
    out.states = atspi().atspi_accessible_get_state_set(accessible);
    out.ok = true;
}

std::optional<QString> numberText(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    return QString::number(number, 'g', 15);
}

// The current value: a Value's number, else the text of a Text. Never the
// text of a password field.
std::optional<QString> readValue(AtspiAccessible *accessible, const RoleAndStates &facts, bool wantText)
{
    if (facts.secure())
        return std::nullopt;
    if (GObjectRef<AtspiValue> value(atspi().atspi_accessible_get_value_iface(accessible)); value) {
        GError *error = nullptr;
        const double current = atspi().atspi_value_get_current_value(value.object, &error);
        if (!failed(error))
            return numberText(current);
    }
    if (!wantText)
        return std::nullopt;
    if (GObjectRef<AtspiText> text(atspi().atspi_accessible_get_text_iface(accessible)); text) {
        GError *error = nullptr;
        const int count = atspi().atspi_text_get_character_count(text.object, &error);
        if (failed(error) || count <= 0)
            return std::nullopt;
        // Enough characters for the 80 that are kept, whatever their clusters.
        gchar *raw = atspi().atspi_text_get_text(text.object, 0, std::min(count, 400), &error);
        if (failed(error))
            return std::nullopt;
        return takeText(raw);
    }
    return std::nullopt;
}

// The name of the first element that labels this one, like a form's label.
std::optional<QString> labelledByName(AtspiAccessible *accessible)
{
    GError *error = nullptr;
    GArray *relations = atspi().atspi_accessible_get_relation_set(accessible, &error);
    if (failed(error) || !relations)
        return std::nullopt;
    std::optional<QString> name;
    for (guint i = 0; i < relations->len && !name; ++i) {
        AtspiRelation *relation = g_array_index(relations, AtspiRelation *, i);
        if (atspi().atspi_relation_get_relation_type(relation) != ATSPI_RELATION_LABELLED_BY)
            continue;
        if (atspi().atspi_relation_get_n_targets(relation) > 0) {
            GObjectRef<AtspiAccessible> target(atspi().atspi_relation_get_target(relation, 0));
            if (target) {
                GError *nameError = nullptr;
                name = takeText(atspi().atspi_accessible_get_name(target.object, &nameError));
                if (failed(nameError))
                    name.reset();
            }
        }
    }
    for (guint i = 0; i < relations->len; ++i)
        atspi().g_object_unref(g_array_index(relations, AtspiRelation *, i));
    g_array_free(relations, TRUE);
    return name;
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

Lock::Lock(double timeoutSeconds)
{
    libraryMutex().lock();
    if (connection().connected) {
        const int milliseconds = std::max(1, int(std::lround(timeoutSeconds * 1000)));
        atspi().atspi_set_timeout(milliseconds, -1);
    }
}

Lock::~Lock()
{
    if (GMainContext *context = connection().context) {
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
    libraryMutex().unlock();
}

bool Lock::connected() const
{
    return connection().connected;
}

void AccessibleDeleter::operator()(AtspiAccessible *accessible) const
{
    if (accessible)
        atspi().g_object_unref(accessible);
}

Accessible retained(AtspiAccessible *accessible)
{
    // Parenthesised: GLib also defines a macro of that name.
    return Accessible(accessible ? static_cast<AtspiAccessible *>((atspi().g_object_ref)(accessible)) : nullptr);
}

bool busAnswers()
{
    Lock lock(1.0);
    if (!lock.connected())
        return false;
    Accessible desktop(atspi().atspi_get_desktop(0));
    if (!desktop)
        return false;
    GError *error = nullptr;
    atspi().atspi_accessible_get_child_count(desktop.get(), &error);
    return !failed(error);
}

std::vector<Application> applications()
{
    std::vector<Application> result;
    Accessible desktop(atspi().atspi_get_desktop(0));
    if (!desktop)
        return result;
    GError *error = nullptr;
    const int count = atspi().atspi_accessible_get_child_count(desktop.get(), &error);
    if (failed(error))
        return result;
    for (int i = 0; i < count; ++i) {
        Accessible child(atspi().atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        if (failed(error) || !child)
            continue;
        const guint pid = atspi().atspi_accessible_get_process_id(child.get(), &error);
        if (failed(error))
            continue;
        // This process's own controls are not another application's, and asking
        // it would wait for a GUI thread that may be waiting for this lock.
        if (pid == guint(QCoreApplication::applicationPid()))
            continue;
        auto name = takeText(atspi().atspi_accessible_get_name(child.get(), &error));
        if (failed(error))
            name.reset();
        result.push_back({.pid = qint32(pid), .name = name.value_or(QString()), .accessible = std::move(child)});
    }
    return result;
}

Accessible application(qint32 pid, const QString &name)
{
    std::vector<Application> all = applications();
    for (Application &candidate : all) {
        if (candidate.pid == pid)
            return std::move(candidate.accessible);
    }
    for (Application &candidate : all) {
        if (!name.isEmpty() && candidate.name.compare(name, Qt::CaseInsensitive) == 0)
            return std::move(candidate.accessible);
    }
    return {};
}

QString roleOf(AtspiAccessible *accessible)
{
    RoleAndStates facts;
    readRoleAndStates(accessible, facts);
    return facts.ok ? facts.roleName() : QString();
}

ElementInfo read(AtspiAccessible *accessible, const std::function<bool(const ElementInfo &)> &wanted)
{
    ElementInfo info;
    RoleAndStates facts;
    readRoleAndStates(accessible, facts);
    if (!facts.ok)
        return info;
    info.ok = true;
    info.showing = facts.has(ATSPI_STATE_SHOWING);
    AccessibleValues &values = info.values;
    values.role = facts.roleName();
    values.subrole = facts.subrole();
    if (facts.states)
        values.enabled = facts.has(ATSPI_STATE_ENABLED) || facts.has(ATSPI_STATE_SENSITIVE);
    if (!wanted(info))
        return info;
    info.full = true;

    if (GObjectRef<AtspiComponent> component(atspi().atspi_accessible_get_component_iface(accessible)); component) {
        GError *error = nullptr;
        AtspiRect *rect = atspi().atspi_component_get_extents(component.object, ATSPI_COORD_TYPE_SCREEN, &error);
        if (!failed(error) && rect) {
            values.position = QPointF(rect->x, rect->y);
            values.size = QSizeF(rect->width, rect->height);
        }
        g_free(rect);
    }
    if (!values.position)
        return info; // no place on screen: nothing else is worth a request

    GError *error = nullptr;
    values.title = nonEmpty(takeText(atspi().atspi_accessible_get_name(accessible, &error)));
    if (failed(error))
        values.title.reset();
    const bool interactive = ScreenElement::interactiveRoles().contains(*values.role);
    if (!values.title && interactive)
        values.title = nonEmpty(labelledByName(accessible));
    values.identifier = nonEmpty(takeText(atspi().atspi_accessible_get_accessible_id(accessible, &error)));
    if (failed(error))
        values.identifier.reset();
    // The placeholder and the description only ever stand in for a missing
    // title, so an element with a title is not asked for them: each is a
    // request to the application.
    if (!values.title && interactive) {
        if (GHashTable *attributes = atspi().atspi_accessible_get_attributes(accessible, &error)) {
            if (const auto *placeholder = static_cast<const gchar *>(g_hash_table_lookup(attributes, "placeholder-text")))
                values.placeholder = nonEmpty(QString::fromUtf8(placeholder));
            g_hash_table_unref(attributes);
        }
        failed(error);
    }
    if (!values.title && !values.placeholder) {
        values.description = nonEmpty(takeText(atspi().atspi_accessible_get_description(accessible, &error)));
        if (failed(error))
            values.description.reset();
    }
    // A label's text is its name; read the text only where the name says nothing
    // or where the text is the control's value.
    const bool textIsValue = isTextEntry(facts.role) || facts.role == ATSPI_ROLE_COMBO_BOX;
    values.value = readValue(accessible, facts, textIsValue || !values.title);
    return info;
}

std::vector<Accessible> children(AtspiAccessible *accessible, int limit)
{
    std::vector<Accessible> result;
    GError *error = nullptr;
    const int count = atspi().atspi_accessible_get_child_count(accessible, &error);
    if (failed(error) || count <= 0)
        return result;
    const int taken = std::min(count, limit);
    result.reserve(size_t(taken));
    for (int i = 0; i < taken; ++i) {
        Accessible child(atspi().atspi_accessible_get_child_at_index(accessible, i, &error));
        if (failed(error))
            return {};
        if (child)
            result.push_back(std::move(child));
    }
    return result;
}

namespace {

// Toolkits without the Collection interface are searched by hand: showing
// elements only, within a budget, since focus is always on something shown.
Accessible searchFocused(AtspiAccessible *root, bool *answered)
{
    constexpr int budget = 5000;
    std::vector<std::pair<Accessible, int>> stack;
    stack.emplace_back(retained(root), 0);
    int visited = 0;
    while (!stack.empty() && visited < budget) {
        auto [element, depth] = std::move(stack.back());
        stack.pop_back();
        ++visited;
        RoleAndStates facts;
        readRoleAndStates(element.get(), facts);
        if (!facts.ok) {
            if (depth == 0)
                *answered = false;
            continue;
        }
        if (facts.has(ATSPI_STATE_FOCUSED))
            return std::move(element);
        if (depth > 0 && !facts.has(ATSPI_STATE_SHOWING))
            continue;
        if (depth >= ElementFinder::maxDepth)
            continue;
        auto kids = children(element.get(), ElementFinder::maxChildrenPerElement);
        for (auto child = kids.rbegin(); child != kids.rend(); ++child)
            stack.emplace_back(std::move(*child), depth + 1);
    }
    return {};
}

Accessible collectionFocused(AtspiAccessible *root, bool *supported)
{
    *supported = false;
    GObjectRef<AtspiCollection> collection(atspi().atspi_accessible_get_collection_iface(root));
    if (!collection)
        return {};
    GArray *wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted, focused);
    GObjectRef<AtspiStateSet> states(atspi().atspi_state_set_new(wanted));
    g_array_free(wanted, TRUE);
    GObjectRef<AtspiMatchRule> rule(atspi().atspi_match_rule_new(states.object, ATSPI_Collection_MATCH_ALL, nullptr,
                                                                  ATSPI_Collection_MATCH_ALL, nullptr,
                                                                  ATSPI_Collection_MATCH_ALL, nullptr,
                                                                  ATSPI_Collection_MATCH_ALL, FALSE));
    GError *error = nullptr;
    GArray *found = atspi().atspi_collection_get_matches(collection.object, rule.object,
                                                         ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    if (failed(error) || !found)
        return {};
    *supported = true;
    Accessible result;
    for (guint i = 0; i < found->len; ++i) {
        auto *element = g_array_index(found, AtspiAccessible *, i);
        if (!result)
            result.reset(element);
        else
            atspi().g_object_unref(element);
    }
    g_array_free(found, TRUE);
    return result;
}

} // namespace

Accessible focusedElement(AtspiAccessible *application, bool *answered)
{
    *answered = true;
    auto windows = children(application, ElementFinder::maxChildrenPerElement);
    if (windows.empty()) {
        GError *error = nullptr;
        atspi().atspi_accessible_get_child_count(application, &error);
        *answered = !failed(error);
        return {};
    }
    // Each window keeps a focus of its own; the keyboard's is in the active one.
    std::vector<AtspiAccessible *> searched;
    for (const Accessible &window : windows) {
        RoleAndStates facts;
        readRoleAndStates(window.get(), facts);
        if (facts.ok && facts.has(ATSPI_STATE_ACTIVE))
            searched.push_back(window.get());
    }
    if (searched.empty()) {
        for (const Accessible &window : windows)
            searched.push_back(window.get());
    }
    for (AtspiAccessible *window : searched) {
        bool supported = false;
        Accessible found = collectionFocused(window, &supported);
        if (!supported)
            found = searchFocused(window, answered);
        if (found)
            return found;
    }
    return {};
}

FocusedFacts focusedFacts(AtspiAccessible *element, bool withValue)
{
    FocusedFacts result;
    RoleAndStates facts;
    readRoleAndStates(element, facts);
    if (!facts.ok)
        return result;
    result.answered = true;
    result.role = facts.roleName();
    result.subrole = facts.subrole();
    // What the user can change by typing: editable text, or a value such as a spin button's.
    result.valueSettable = facts.has(ATSPI_STATE_EDITABLE);
    if (withValue)
        result.value = readValue(element, facts, true).value_or(QString());
    return result;
}

std::optional<QString> selectedText(AtspiAccessible *element)
{
    RoleAndStates facts;
    readRoleAndStates(element, facts);
    if (!facts.ok || facts.secure())
        return std::nullopt;
    GObjectRef<AtspiText> text(atspi().atspi_accessible_get_text_iface(element));
    if (!text)
        return std::nullopt;
    GError *error = nullptr;
    const int count = atspi().atspi_text_get_n_selections(text.object, &error);
    if (failed(error) || count <= 0)
        return std::nullopt;
    QString selected;
    for (int i = 0; i < count; ++i) {
        AtspiRange *range = atspi().atspi_text_get_selection(text.object, i, &error);
        if (failed(error) || !range)
            continue;
        if (range->end_offset > range->start_offset) {
            gchar *raw = atspi().atspi_text_get_text(text.object, range->start_offset, range->end_offset, &error);
            if (!failed(error))
                selected += takeText(raw).value_or(QString());
        }
        g_free(range);
    }
    if (selected.isEmpty())
        return std::nullopt;
    return selected;
}

QString nameOf(AtspiAccessible *accessible)
{
    GError *error = nullptr;
    auto name = takeText(atspi().atspi_accessible_get_name(accessible, &error));
    if (failed(error))
        return {};
    return name.value_or(QString());
}

bool doFirstAction(AtspiAccessible *accessible)
{
    GObjectRef<AtspiAction> action(atspi().atspi_accessible_get_action_iface(accessible));
    if (!action)
        return false;
    GError *error = nullptr;
    const int count = atspi().atspi_action_get_n_actions(action.object, &error);
    if (failed(error) || count <= 0)
        return false;
    const gboolean done = atspi().atspi_action_do_action(action.object, 0, &error);
    return !failed(error) && done;
}

Accessible findByRole(AtspiAccessible *root, const QString &role, int budget)
{
    std::vector<Accessible> queue;
    queue.push_back(retained(root));
    for (std::size_t next = 0; next < queue.size() && int(next) < budget; ++next) {
        AtspiAccessible *element = queue.at(next).get();
        if (roleOf(element) == role)
            return retained(element);
        for (Accessible &child : children(element, ElementFinder::maxChildrenPerElement))
            queue.push_back(std::move(child));
    }
    return {};
}

} // namespace pellox::AtSpi
