/*
 * Keeps passwords in the desktop's Secret Service through libsecret's blocking calls. Each
 * operation takes the same path: connectService fetches the connection, search finds the items for
 * a service and account, and the operation then reads or changes what was found. The helpers
 * return an empty pointer on failure and leave the reason in the status they were given, so
 * callers test the pointer and pass that status on. GLib errors are turned into KeychainStatus
 * codes by statusOf. The backend object has no fields of its own, and what libsecret hands out is
 * held in owning pointers so that early returns release it.
 */
#include "Platform/System/Keychain.h"

#include <libsecret/secret.h>

#include <memory>

namespace ovellin {
namespace {

// Items carry the two attributes "service" and "account"; matching ignores
// the schema name, so an item with those attributes is found whoever wrote it.
const SecretSchema* genericPasswordSchema() {
    // Built once, on first use, and kept for the life of the process, so the returned pointer
    // never dangles. C++ makes this initialisation safe when several threads arrive together.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.ovellin.GenericPassword";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The entry with a null name ends the list; libsecret reads attributes up to it.
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// These deleters let unique_ptr release GLib and libsecret objects. unique_ptr skips the deleter
// for null, which matters because g_error_free and g_object_unref must not be given a null
// pointer.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct GHashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Frees the list nodes and also drops the reference held on each item. A SecretItem pointer taken
// from such a list is therefore borrowed and valid only while the list lives.
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Maps a GLib error to a KeychainStatus code. An error code has meaning only within its domain,
// since the same number stands for different things in different domains, so each branch checks
// the domain before it looks at the code.
std::int32_t statusOf(const GError* error) {
    // A call can report failure without filling in an error; that still has to come out as a
    // failure, not as success.
    if (!error) return KeychainStatus::internalError;
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED: return KeychainStatus::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT: return KeychainStatus::itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS: return KeychainStatus::duplicateItem;
        default: return KeychainStatus::internalError;
        }
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return KeychainStatus::userCanceled;
    // The listed codes mean that no service answered: the name has no owner, the connection is
    // gone, or starting the service on demand failed. Other D-Bus errors came from something that
    // did answer, so they count as internalError.
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            return KeychainStatus::notAvailable;
        default: return KeychainStatus::internalError;
        }
    }
    // The bus itself is gone or was never there.
    if (error->domain == G_IO_ERROR &&
        (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_FOUND ||
         error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_BROKEN_PIPE)) {
        return KeychainStatus::notAvailable;
    }
    return KeychainStatus::internalError;
}

// The process's Secret Service connection with an open session; any failure
// to reach it means the service is not available.
ServicePtr connectService(std::int32_t& status) {
    // GLib needs a null error pointer to write into; it stays null when the call succeeds.
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    // Either sign of trouble counts as failure. A service that came with an error still carries a
    // reference, which is dropped here because no ServicePtr owns it yet.
    if (!service || error) {
        if (service) g_object_unref(service);
        status = KeychainStatus::notAvailable;
        return nullptr;
    }
    status = KeychainStatus::success;
    return ServicePtr(service);
}

// The table is created without free functions and stores bare pointers into the query's strings.
// The query must outlive the table and stay unchanged meanwhile; both callers use it only within
// their own call. The casts only satisfy GLib's signature.
AttributesPtr attributesOf(const KeychainQuery& query) {
    AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
    return table;
}

// The length is passed explicitly, so the data needs no terminating zero and may contain zero
// bytes.
ValuePtr secretValue(std::string_view data) {
    return ValuePtr(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
}

// The items with the query's attributes, locked ones included (the search
// itself needs no unlocking); with a prompt allowed, locked ones are
// unlocked first, which asks the user once.
ItemListPtr search(SecretService* service, const KeychainQuery& query, KeychainPrompt prompt, bool loadSecrets,
                   std::int32_t& status) {
    // Without this flag the service returns a single match. Callers need them all: update and
    // remove handle every copy, and copyData may have to pass over a locked one.
    int flags = SECRET_SEARCH_ALL;
    if (prompt == KeychainPrompt::allowed) flags |= SECRET_SEARCH_UNLOCK;
    if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError* raw = nullptr;
    const auto attributes = attributesOf(query);
    GList* items = secret_service_search_sync(service, genericPasswordSchema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(flags), nullptr, &raw);
    ErrorPtr error(raw);
    ItemListPtr list(items);
    if (error) {
        status = statusOf(error.get());
        return nullptr;
    }
    // GLib's empty list is a null pointer, so "no match" and "search failed" both return null.
    // Only status tells them apart, and add relies on that difference.
    status = list ? KeychainStatus::success : KeychainStatus::itemNotFound;
    return list;
}

// Asked by update and remove before they change anything, so one locked copy stops the whole call
// while all copies are still untouched.
bool anyLocked(GList* items) {
    for (GList* node = items; node; node = node->next)
        if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) return true;
    return false;
}

// Makes sure new items can go into the default collection: success when it
// is unlocked (or there is none yet, which the service creates), after one
// unlock prompt when that is allowed.
std::int32_t unlockDefaultCollection(SecretService* service, KeychainPrompt prompt) {
    GError* raw = nullptr;
    SecretCollection* found =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return statusOf(error.get());
    // No collection and no error means the alias points nowhere yet, which leaves nothing to
    // unlock.
    if (!found) return KeychainStatus::success;
    std::unique_ptr<SecretCollection, GObjectUnref> collection(found);
    if (!secret_collection_get_locked(collection.get())) return KeychainStatus::success;
    if (prompt == KeychainPrompt::never) return KeychainStatus::interactionNotAllowed;
    // The list borrows the collection without taking a reference. That is why g_list_free below
    // releases only the node, while the smart pointer keeps ownership of the collection.
    GList* objects = g_list_append(nullptr, collection.get());
    GList* unlocked = nullptr;
    // raw can be reused because it is still null: any earlier error has already returned.
    secret_service_unlock_sync(service, objects, nullptr, &unlocked, &raw);
    g_list_free(objects);
    // Counted before the list is freed. The call may finish without an error and yet unlock
    // nothing, so the number of unlocked objects decides the result.
    const bool done = g_list_length(unlocked) > 0;
    g_list_free_full(unlocked, g_object_unref);
    ErrorPtr unlockError(raw);
    if (unlockError) return statusOf(unlockError.get());
    return done ? KeychainStatus::success : KeychainStatus::interactionNotAllowed;
}

// Holds no state between calls, so threads share no data through it; each call fetches the service
// and searches afresh.
class SecretServiceKeychain final : public Keychain {
public:
    KeychainRead copyData(const KeychainQuery& query, KeychainPrompt prompt) override {
        KeychainRead result;
        const auto service = connectService(result.status);
        if (!service) return result;
        const auto items = search(service.get(), query, prompt, true, result.status);
        if (!items) return result;
        // Takes the first unlocked match. With a locked copy and an unlocked one, the unlocked one
        // is read even when no prompt is allowed.
        SecretItem* item = nullptr;
        for (GList* node = items.get(); node; node = node->next) {
            auto* candidate = static_cast<SecretItem*>(node->data);
            if (!secret_item_get_locked(candidate)) {
                item = candidate;
                break;
            }
        }
        // Items exist but all are locked, which must not be reported as itemNotFound: a caller
        // could take that as leave to add a new one.
        if (!item) {
            result.status = KeychainStatus::interactionNotAllowed;
            return result;
        }
        ValuePtr value(secret_item_get_secret(item));
        // The search was asked to load secrets, but an item can still come back without one. It is
        // then loaded singly, and a second absence below becomes internalError.
        if (!value) {
            GError* raw = nullptr;
            secret_item_load_secret_sync(item, nullptr, &raw);
            ErrorPtr error(raw);
            if (error) {
                result.status = statusOf(error.get());
                return result;
            }
            value.reset(secret_item_get_secret(item));
        }
        if (!value) {
            result.status = KeychainStatus::internalError;
            return result;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Copies by length, so zero bytes inside the data survive. A null pointer gives empty data
        // with success, since an empty secret is a valid one.
        result.data.assign(bytes ? bytes : "", bytes ? length : 0);
        result.status = KeychainStatus::success;
        return result;
    }

    std::int32_t update(const KeychainQuery& query, const std::string& label, std::string_view data,
                        KeychainPrompt prompt) override {
        std::int32_t status = KeychainStatus::success;
        const auto service = connectService(status);
        if (!service) return status;
        const auto items = search(service.get(), query, prompt, false, status);
        if (!items) return status;
        if (anyLocked(items.get())) return KeychainStatus::interactionNotAllowed;
        const auto value = secretValue(data);
        // Normally one item; should another program have made a second one,
        // every copy gets the new data so no read can see the old token.
        for (GList* node = items.get(); node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            // Both setters below share this pointer. When the first succeeds it is still null, as
            // the second requires.
            GError* raw = nullptr;
            if (!secret_item_set_secret_sync(item, value.get(), nullptr, &raw)) {
                ErrorPtr error(raw);
                return statusOf(error.get());
            }
            if (!secret_item_set_label_sync(item, label.c_str(), nullptr, &raw)) {
                ErrorPtr error(raw);
                return statusOf(error.get());
            }
        }
        return KeychainStatus::success;
    }

    std::int32_t add(const KeychainQuery& query, const std::string& label, std::string_view data,
                     KeychainPrompt prompt) override {
        std::int32_t status = KeychainStatus::success;
        const auto service = connectService(status);
        if (!service) return status;
        {
            // Searches with never, whatever the caller allowed, because finding a duplicate needs
            // no unlocking. A locked match is also returned, and so also counts as a duplicate.
            const auto existing = search(service.get(), query, KeychainPrompt::never, false, status);
            if (existing) return KeychainStatus::duplicateItem;
            // An empty result alone does not permit adding. Only itemNotFound proves that the
            // search ran and found nothing; after any other status a duplicate might exist.
            if (status != KeychainStatus::itemNotFound) return status;
        }
        // Comes after the duplicate check, so the user is not asked to unlock anything for an add
        // that would be refused anyway.
        status = unlockDefaultCollection(service.get(), prompt);
        if (status != KeychainStatus::success) return status;
        const auto attributes = attributesOf(query);
        const auto value = secretValue(data);
        GError* raw = nullptr;
        // Should another process add the item in between, the service
        // replaces it rather than keeping two.
        const gboolean stored = secret_service_store_sync(service.get(), genericPasswordSchema(), attributes.get(),
                                                          SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                          nullptr, &raw);
        ErrorPtr error(raw);
        if (!stored || error) return statusOf(error.get());
        return KeychainStatus::success;
    }

    std::int32_t remove(const KeychainQuery& query, KeychainPrompt prompt) override {
        std::int32_t status = KeychainStatus::success;
        const auto service = connectService(status);
        if (!service) return status;
        const auto items = search(service.get(), query, prompt, false, status);
        if (!items) return status;
        // All or nothing: a copy left behind would still be read.
        if (anyLocked(items.get())) return KeychainStatus::interactionNotAllowed;
        for (GList* node = items.get(); node; node = node->next) {
            GError* raw = nullptr;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw)) {
                ErrorPtr error(raw);
                return statusOf(error.get());
            }
        }
        return KeychainStatus::success;
    }
};

}  // namespace

// The instance is created on first use and shared from then on. The static keeps one reference, so
// it outlives callers that drop theirs.
std::shared_ptr<Keychain> secretServiceKeychain() {
    static const std::shared_ptr<Keychain> shared = std::make_shared<SecretServiceKeychain>();
    return shared;
}

}  // namespace ovellin
