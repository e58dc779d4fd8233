#pragma once
// An operation-based CRDT document: a root map holding maps, lists, texts and scalars.
//
// Local writes run in an automatic transaction that `commit` turns into a Change; remote changes are applied
// in any order (a change waits until its dependencies are present) and every replica that has applied the
// same set of changes holds the same document and the same heads.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crdt/change.h"
#include "crdt/expected.h"
#include "crdt/types.h"

namespace crdt {

class Document;

/// One edit of a text's visible content, in code points: `removed` code points at `position` were replaced
/// by `inserted`.
struct TextPatch {
    std::size_t position = 0;
    std::size_t removed = 0;
    std::string inserted;

    friend bool operator==(const TextPatch&, const TextPatch&) = default;
};

/// The edits of a text since a version, oldest first; when not `complete` some were not kept, and the
/// reader re-reads the whole text.
struct TextPatches {
    std::vector<TextPatch> patches;
    bool complete = false;
};

/// The actor of genesis changes; no document ever writes as it.
inline constexpr ActorId kGenesisActor{};

/// The genesis change: the ops `build` writes on an empty document, made as the first change of kGenesisActor
/// without a time, so every process that builds it with the same code makes the very same change. A store
/// writes it only into a new file, which makes concurrent creation of the shared containers converge: all
/// processes name the same objects. Its op ids are the lowest there are, so it never wins over a container
/// that another change created.
Result<Change> make_genesis_change(const std::function<Status(Document&)>& build);

/// The document of one actor. Not thread-safe: one thread owns it.
class Document {
  public:
    /// Receives every change this document commits, e.g. to persist it; a failure is returned by `commit`.
    using CommitSink = std::function<Status(const Change&)>;

    /// An empty document written by a fresh random actor.
    Document();
    /// An empty document written by the given actor.
    explicit Document(ActorId actor);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    /// The actor that signs this document's local changes.
    const ActorId& actor() const;

    // Reads. They see uncommitted local writes. Missing objects, keys and indexes read as nullopt.

    /// The value under a map key.
    std::optional<Value> get(const ObjId& map, std::string_view key) const;
    /// The element at a list index; for a text object, the code point there as a one-character string.
    std::optional<Value> get(const ObjId& list, std::size_t index) const;
    /// The visible keys of a map, sorted.
    std::vector<std::string> keys(const ObjId& map) const;
    /// Visible elements of a list, code points of a text, keys of a map; 0 for a missing object.
    std::size_t length(const ObjId& obj) const;
    /// The type of an object, nullopt when the document has no such object.
    std::optional<ObjType> object_type(const ObjId& obj) const;
    /// The content of a text object as UTF-8.
    std::optional<std::string> text(const ObjId& text) const;

    // Writes, each recorded in the open automatic transaction (opened on demand).

    /// Sets a map key to a scalar.
    Status put(const ObjId& map, std::string_view key, Scalar value);
    /// Sets a map key to a new empty object and returns the object's id.
    Result<ObjId> put_object(const ObjId& map, std::string_view key, ObjType type);
    /// Deletes a map key.
    Status delete_key(const ObjId& map, std::string_view key);
    /// Inserts a scalar into a list before `index` (index == length appends).
    Status insert(const ObjId& list, std::size_t index, Scalar value);
    /// Inserts a new empty object into a list before `index` and returns its id.
    Result<ObjId> insert_object(const ObjId& list, std::size_t index, ObjType type);
    /// Overwrites the list element at `index` with a scalar.
    Status set(const ObjId& list, std::size_t index, Scalar value);
    /// Removes the element at `index` of a list or text.
    Status remove(const ObjId& seq, std::size_t index);
    /// Replaces `remove` code points of a text at `pos` with the UTF-8 `insert`.
    Status splice_text(const ObjId& text, std::size_t pos, std::size_t remove, std::string_view insert);

    // Transactions.

    /// True while local writes wait to be committed.
    bool has_pending_changes() const;
    /// Commits the open transaction as one change and hands it to the commit sink. Returns the new change's
    /// id, or nullopt when there was nothing to commit. A sink failure is returned; the change stays applied.
    Result<std::optional<ChangeId>> commit(std::string message = {});
    /// Discards the open transaction: its writes are undone and never committed.
    void rollback();
    /// Installs the receiver of committed changes (replacing any previous one).
    void set_commit_sink(CommitSink sink);

    // Synchronisation.

    /// The ids of the applied changes that no other applied change depends on, sorted.
    std::vector<ChangeId> heads() const;
    /// Applies changes from other actors in any order; changes whose dependencies are missing wait in a queue
    /// until they arrive. Duplicates are ignored. Commits the open local transaction first.
    Status apply_changes(std::vector<Change> changes);
    /// Every change applied since the document was created or loaded from a snapshot, in applied order;
    /// empty once `drop_history` was called.
    const std::vector<Change>& changes() const;
    /// The applied changes that are not ancestors of `heads` (all of them for empty heads), in applied order;
    /// only those still kept in memory (see `drop_history`).
    std::vector<Change> changes_since(const std::vector<ChangeId>& heads) const;
    /// Stops keeping applied changes in memory and frees those kept: a store that backs the document has
    /// them in its file (Store::changes_since). Heads and clock still tell which changes are applied.
    void drop_history();
    /// Starts keeping the patches of a text object for `text_patches_since` (texts nobody tracks cost
    /// nothing).
    void track_text(const ObjId& text);
    /// The patches applied to a tracked text after document version `since`, in the order applied; a
    /// version from before tracking began, or patches dropped because too many came, give an incomplete
    /// answer.
    TextPatches text_patches_since(const ObjId& text, std::uint64_t since) const;
    /// True when the change has been applied.
    bool has_change(const ChangeId& id) const;
    /// Number of received changes still waiting for their dependencies.
    std::size_t queued_change_count() const;
    /// Stops waiting for a change that is lost for good (its stored bytes are damaged): the changes waiting
    /// for it, and those that come later, apply without it, as far as their content allows (an op on
    /// something only the lost change made does nothing). Returns how many waiting changes were applied.
    std::size_t give_up_on(const ChangeId& lost);
    /// Grows with every applied operation, local or remote; lets readers skip work when nothing changed.
    std::uint64_t version() const;

    // Whole-document persistence.

    /// The applied change log in a compact binary form; the open transaction is not included.
    std::vector<std::uint8_t> save() const;
    /// The materialised state (objects, map winners, list elements, text elements as runs) with the heads
    /// and clock it covers; replaying the log is not needed to load it. Fails while a transaction is open.
    Result<std::vector<std::uint8_t>> snapshot() const;
    /// A document from `snapshot` bytes, writing as `actor`. Its change log starts empty: the changes the
    /// snapshot covers are known by their ids (heads, clock), not kept.
    static Result<Document> from_snapshot(std::span<const std::uint8_t> bytes,
                                          ActorId actor = ActorId::random());
    /// For a document that replaces `previous` (reloaded from a snapshot): continues its version count and
    /// tracks the texts it tracked, so its readers see one change and re-read the texts.
    void take_over_readers(const Document& previous);
    /// Rebuilds a document from `save` or `snapshot` bytes; the loaded document writes as `actor`.
    static Result<Document> load(std::span<const std::uint8_t> bytes, ActorId actor = ActorId::random());

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace crdt
