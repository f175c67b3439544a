#pragma once
// The document store: named collections of documents, each a map of typed
// fields under a string id. References and queries are cheap values; running
// one hands the request to the store, whose completion handler later runs on
// the main thread from the main-thread queue, never on a worker. Requests
// complete in the order they were made.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/doc_value.h"
#include "platform/task_result.h"

namespace bookar {

class DocumentStore;
class DocumentSnapshot;
class QuerySnapshot;
class CollectionRef;

using DocumentHandler = std::function<void(const TaskResult<DocumentSnapshot>&)>;
using QueryHandler = std::function<void(const TaskResult<QuerySnapshot>&)>;
using WriteHandler = std::function<void(const TaskOutcome&)>;

// One document, by collection and id. Empty when default-made.
class DocumentRef {
 public:
  DocumentRef() = default;
  DocumentRef(std::weak_ptr<DocumentStore> store, std::string collection, std::string id)
      : store_(std::move(store)), collection_(std::move(collection)), id_(std::move(id)) {}

  bool IsEmpty() const { return id_.empty(); }
  explicit operator bool() const { return !IsEmpty(); }
  const std::string& Id() const { return id_; }
  const std::string& CollectionName() const { return collection_; }
  std::string Path() const { return collection_ + "/" + id_; }
  CollectionRef Parent() const;

  // Reads the document; a missing one succeeds with a snapshot whose
  // Exists() is false.
  void GetSnapshot(DocumentHandler done) const;
  // Set with merge: the map's fields are created or overwritten, the
  // document's other fields stay; the document is created if missing.
  // Succeeds only once the write is durable. `done` may be empty.
  void SetMerge(DocMap fields, WriteHandler done = {}) const;

  friend bool operator==(const DocumentRef& a, const DocumentRef& b) {
    return a.collection_ == b.collection_ && a.id_ == b.id_;
  }

 private:
  std::weak_ptr<DocumentStore> store_;
  std::string collection_;
  std::string id_;
};

struct FieldFilter {
  std::string field;
  DocValue value;
};

// Documents of one collection whose top-level fields equal every filter's
// value (numbers by value, see QueryEquals). Results come in document id order.
class Query {
 public:
  Query() = default;
  Query(std::weak_ptr<DocumentStore> store, std::string collection)
      : store_(std::move(store)), collection_(std::move(collection)) {}

  Query WhereEqualTo(std::string field, DocValue value) const;
  void GetSnapshot(QueryHandler done) const;

  const std::string& CollectionName() const { return collection_; }
  const std::vector<FieldFilter>& Filters() const { return filters_; }

 protected:
  std::weak_ptr<DocumentStore> store_;
  std::string collection_;
  std::vector<FieldFilter> filters_;
};

// A collection is also the query that matches all of its documents.
class CollectionRef : public Query {
 public:
  using Query::Query;
  DocumentRef Document(std::string id) const { return DocumentRef(store_, collection_, std::move(id)); }
  // A new document with a generated id; it comes into being at its first write.
  DocumentRef Document() const;
};

class DocumentSnapshot {
 public:
  DocumentSnapshot() = default;
  DocumentSnapshot(DocumentRef ref, bool exists, DocMap fields)
      : ref_(std::move(ref)), exists_(exists), fields_(std::move(fields)) {}

  const std::string& Id() const { return ref_.Id(); }
  const DocumentRef& Reference() const { return ref_; }
  bool Exists() const { return exists_; }
  const DocMap& ToMap() const { return fields_; }
  bool ContainsField(std::string_view name) const { return fields_.find(name) != fields_.end(); }
  // Null when the field is absent.
  const DocValue* Field(std::string_view name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : &it->second;
  }

 private:
  DocumentRef ref_;
  bool exists_ = false;
  DocMap fields_;
};

class QuerySnapshot {
 public:
  QuerySnapshot() = default;
  explicit QuerySnapshot(std::vector<DocumentSnapshot> docs) : docs_(std::move(docs)) {}
  const std::vector<DocumentSnapshot>& Documents() const { return docs_; }
  std::size_t Count() const { return docs_.size(); }
  bool Empty() const { return docs_.empty(); }

 private:
  std::vector<DocumentSnapshot> docs_;
};

// What a backend implements. Made as a shared object (references hold it
// weakly); every handler is posted to the main-thread queue the backend was
// given. A request through a reference whose store is gone fails at once.
class DocumentStore : public std::enable_shared_from_this<DocumentStore> {
 public:
  virtual ~DocumentStore() = default;

  CollectionRef Collection(std::string name) { return CollectionRef(weak_from_this(), std::move(name)); }

  virtual std::string GenerateId() = 0;
  virtual void ReadDocument(const std::string& collection, const std::string& id,
                            DocumentHandler done) = 0;
  virtual void RunQuery(const std::string& collection, const std::vector<FieldFilter>& filters,
                        QueryHandler done) = 0;
  virtual void SetMerge(const std::string& collection, const std::string& id, DocMap fields,
                        WriteHandler done) = 0;
};

// Text of the failure of a request whose store no longer exists.
inline constexpr const char* kStoreClosedError = "The document store is closed.";

inline CollectionRef DocumentRef::Parent() const { return CollectionRef(store_, collection_); }

inline void DocumentRef::GetSnapshot(DocumentHandler done) const {
  if (auto s = store_.lock()) return s->ReadDocument(collection_, id_, std::move(done));
  if (done) done(TaskResult<DocumentSnapshot>::Failure(kStoreClosedError));
}

inline void DocumentRef::SetMerge(DocMap fields, WriteHandler done) const {
  if (auto s = store_.lock()) return s->SetMerge(collection_, id_, std::move(fields), std::move(done));
  if (done) done(TaskOutcome::Failure(kStoreClosedError));
}

inline Query Query::WhereEqualTo(std::string field, DocValue value) const {
  Query q = *this;
  q.filters_.push_back({std::move(field), std::move(value)});
  return q;
}

inline void Query::GetSnapshot(QueryHandler done) const {
  if (auto s = store_.lock()) return s->RunQuery(collection_, filters_, std::move(done));
  if (done) done(TaskResult<QuerySnapshot>::Failure(kStoreClosedError));
}

inline DocumentRef CollectionRef::Document() const {
  if (auto s = store_.lock()) return DocumentRef(store_, collection_, s->GenerateId());
  return DocumentRef();
}

}  // namespace bookar
