// Documents as rows of typed fields: one row per document in "documents", one
// per top-level field in "fields" (type code + value in its native SQLite
// storage class; nested maps and arrays as tagged JSON text).
#include <sqlite3.h>
#include <sodium.h>

#include <limits>
#include <utility>

#include "backends/sqlite/sqlite_backend.h"
#include "backends/sqlite/sqlite_worker.h"

namespace bookar {

namespace {

// Type codes of the "fields" table; fixed by the file format.
enum FieldType : std::int64_t { kNull = 0, kBool = 1, kInteger = 2, kDouble = 3, kString = 4, kMap = 5, kArray = 6 };

// Encode fills scalar for the plain types and json for maps and arrays; a null leaves both at
// their defaults. The type says which of them BindValue may read.
struct EncodedField {
  std::string name;
  FieldType type;
  DocValue scalar;        // null, bool, integer, double or string
  std::string json;       // map or array
};

// Turns a value into its row form without touching the database. An integer 7 becomes type 2 with
// 7 in scalar and an empty json; a map becomes type 5 with its text in json. SetMerge uses it for
// what it stores and Select for the value it looks up, so both sides compare in the same form.
EncodedField Encode(const std::string& name, const DocValue& v) {
  EncodedField f{name, kNull, {}, {}};
  switch (v.GetType()) {
    case DocValue::Type::Null: f.type = kNull; break;
    case DocValue::Type::Bool: f.type = kBool; f.scalar = v; break;
    case DocValue::Type::Integer: f.type = kInteger; f.scalar = v; break;
    case DocValue::Type::Double: f.type = kDouble; f.scalar = v; break;
    case DocValue::Type::String: f.type = kString; f.scalar = v; break;
    case DocValue::Type::Map:
    case DocValue::Type::Array:
      f.type = v.IsMap() ? kMap : kArray;
      try {
        f.json = EncodeTaggedJson(v);
      } catch (const std::exception&) {
        // The error is rethrown with the field's name, since the encoder sees just the value and
        // the caller needs to know which field to correct.
        throw SqliteError("field \"" + name + "\" holds text that is not valid UTF-8");
      }
      break;
  }
  return f;
}

// Binds the value in the storage class that DecodeField later insists on, so a change here needs
// the matching change there. The accessors are dereferenced unchecked: type and scalar must agree,
// as Encode leaves them.
void BindValue(Statement& s, int index, const EncodedField& f) {
  switch (f.type) {
    case kNull: s.BindNull(index); break;
    case kBool: s.Bind(index, std::int64_t(*f.scalar.Bool() ? 1 : 0)); break;
    case kInteger: s.Bind(index, *f.scalar.Integer()); break;
    case kDouble: s.Bind(index, *f.scalar.Double()); break;  // NaN is stored as NULL
    case kString: s.Bind(index, std::string_view(*f.scalar.String())); break;
    case kMap:
    case kArray: s.Bind(index, std::string_view(f.json)); break;
  }
}

// Reads one field back, checking that the row is what we write; anything else
// is reported, never guessed at.
DocValue DecodeField(const Statement& s, int typeCol, int valueCol, const std::string& where,
                     const std::string& name) {
  // Builds the error but leaves the throw to the caller, so each failing branch visibly ends
  // there.
  auto bad = [&](const std::string& why) {
    return SqliteError("document " + where + " is malformed: field \"" + name + "\" " + why);
  };
  std::int64_t type = s.Int(typeCol);
  // Read before any value accessor runs, because SQLite leaves a column's type undefined once an
  // accessor has converted it.
  int storage = s.ColumnType(valueCol);
  switch (type) {
    case kNull:
      if (storage != SQLITE_NULL) throw bad("is marked null but holds a value");
      return DocValue();
    case kBool: {
      // Bools are stored as 0 or 1, so a 2 is reported as malformed and not read as true.
      if (storage != SQLITE_INTEGER || (s.Int(valueCol) != 0 && s.Int(valueCol) != 1))
        throw bad("is marked bool but holds something else");
      return DocValue(s.Int(valueCol) == 1);
    }
    case kInteger:
      if (storage != SQLITE_INTEGER) throw bad("is marked integer but holds something else");
      return DocValue(s.Int(valueCol));
    case kDouble:
      // The other half of the NaN rule in BindValue: SQLite turns a bound NaN into NULL. The type
      // code keeps the two apart: type 3 with NULL is NaN, type 0 with NULL is a real null.
      if (storage == SQLITE_NULL) return DocValue(std::numeric_limits<double>::quiet_NaN());
      // A whole number in integer storage is accepted too and converted by Real, so 3 reads back
      // as 3.0.
      if (storage != SQLITE_FLOAT && storage != SQLITE_INTEGER)
        throw bad("is marked double but holds something else");
      return DocValue(s.Real(valueCol));
    case kString:
      if (storage != SQLITE_TEXT) throw bad("is marked string but holds something else");
      return DocValue(s.Text(valueCol));
    case kMap:
    case kArray: {
      if (storage != SQLITE_TEXT) throw bad("is marked map or array but holds something else");
      TaskResult<DocValue> v = DecodeTaggedJson(s.Text(valueCol));
      if (!v) throw bad("cannot be read: " + v.ErrorText());
      // The JSON carries its own type, which must agree with the code in the row. A row marked 5
      // whose text holds an array gives true != false in the first test and is refused; so is text
      // that holds a plain value.
      if ((type == kMap) != v.Value().IsMap() || (type == kArray) != v.Value().IsArray())
        throw bad("holds a value of another type than marked");
      return std::move(v).Value();
    }
    default: throw bad("has an unknown type code " + std::to_string(type));
  }
}

// Checks the two key parts before a job is built. Both messages reach the handler through Fail,
// like the other errors.
TaskOutcome CheckNames(const std::string& collection, const std::string& id) {
  if (collection.empty()) return TaskOutcome::Failure("The collection name is empty.");
  if (id.empty()) return TaskOutcome::Failure("The document id is empty (in collection \"" + collection + "\").");
  return TaskOutcome::Success();
}

// A request's completion: the caller's handler, if it gave one.
template <typename R, typename H>
auto Finish(H done) {
  // Wraps the handler so that the worker can call the completion without asking whether one was
  // given; an empty handler drops the result.
  return [done = std::move(done)](R r) {
    if (done) done(r);
  };
}

// Each request is checked on the calling thread, then sent to the worker as a job with its own
// copies of the arguments. The job turns exceptions into a failure result, which Finish passes to
// the handler. Jobs hold the store weakly, so a queued request does not keep it alive; this needs
// the store to be owned by a shared_ptr.
class SqliteDocumentStore final : public DocumentStore {
 public:
  explicit SqliteDocumentStore(std::shared_ptr<SqliteWorker> worker) : worker_(std::move(worker)) {}

  std::string GenerateId() override {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id(20, ' ');
    // sizeof counts the terminating zero, hence the minus one: 62 characters, indexes 0 to 61,
    // drawn without modulo bias. Twenty of them give about 7e35 ids, and the file is not searched
    // for a duplicate.
    for (char& c : id) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return id;
  }

  // A document that does not exist is a success whose snapshot says so; failure is kept for bad
  // names, an unusable file and unreadable rows. One malformed field fails the whole read, so the
  // caller never gets a partial document.
  void ReadDocument(const std::string& collection, const std::string& id, DocumentHandler done) override {
    using R = TaskResult<DocumentSnapshot>;
    if (TaskOutcome named = CheckNames(collection, id); !named) return Fail<R>(named.ErrorText(), std::move(done));
    worker_->Run<R>(
        [self = weak_from_this(), collection, id](Database& db) -> R {
          if (!db.Ok()) return R::Failure(db.Error());
          try {
            // Both SELECTs must see the same state: without the transaction another process could
            // write between them and the fields would not belong to the document just found. It is
            // declared before the statements, so they are reset before its destructor ends it.
            Database::ReadTransaction tx(db);
            auto exists = db.Prepare("SELECT 1 FROM documents WHERE collection = ?1 AND id = ?2");
            exists.Bind(1, std::string_view(collection)).Bind(2, std::string_view(id));
            DocumentRef ref(self, collection, id);
            // Documents have a row of their own, so one without fields still exists: it passes
            // this test and returns an empty map.
            if (!exists.Step()) return R::Success(DocumentSnapshot(ref, false, {}));
            auto q = db.Prepare("SELECT name, type, value FROM fields WHERE collection = ?1 AND doc_id = ?2");
            q.Bind(1, std::string_view(collection)).Bind(2, std::string_view(id));
            DocMap fields;
            std::string where = collection + "/" + id;
            while (q.Step()) {
              std::string name = q.Text(0);
              fields.emplace(name, DecodeField(q, 1, 2, where, name));
            }
            return R::Success(DocumentSnapshot(ref, true, std::move(fields)));
          } catch (const std::exception& e) {
            return R::Failure("Could not read " + collection + "/" + id + ": " + e.what());
          }
        },
        Finish<R>(std::move(done)));
  }

  // Filters are joined by "and"; with none, every document of the collection is returned. A single
  // undecodable field among the candidates fails the query as a whole.
  void RunQuery(const std::string& collection, const std::vector<FieldFilter>& filters,
                QueryHandler done) override {
    using R = TaskResult<QuerySnapshot>;
    if (collection.empty()) return Fail<R>("The collection name is empty.", std::move(done));
    for (const auto& f : filters)
      if (f.field.empty()) return Fail<R>("A query names an empty field.", std::move(done));
    worker_->Run<R>(
        [self = weak_from_this(), collection, filters](Database& db) -> R {
          if (!db.Ok()) return R::Failure(db.Error());
          try {
            return R::Success(QuerySnapshot(Select(db, self, collection, filters)));
          } catch (const std::exception& e) {
            return R::Failure("Could not query " + collection + ": " + e.what());
          }
        },
        Finish<R>(std::move(done)));
  }

  // Merges at the top level: fields not named keep their values, and a named one is replaced
  // whole, nested maps included. With {a: 1, b: 2} stored, writing {b: 3} leaves {a: 1, b: 3}. An
  // empty map still creates the document, and a null value is stored as a null field, not removed.
  void SetMerge(const std::string& collection, const std::string& id, DocMap fields,
                WriteHandler done) override {
    using R = TaskOutcome;
    if (TaskOutcome named = CheckNames(collection, id); !named) return Fail<R>(named.ErrorText(), std::move(done));
    if (fields.count(""))
      return Fail<R>("A write to " + collection + "/" + id + " names an empty field.", std::move(done));
    worker_->Run<R>(
        [collection, id, fields = std::move(fields)](Database& db) -> R {
          if (!db.Ok()) return R::Failure(db.Error());
          try {
            std::vector<EncodedField> encoded;
            encoded.reserve(fields.size());
            // Encoding comes before the transaction, so a field that cannot be encoded fails the
            // request before the write lock is taken.
            for (const auto& [name, value] : fields) encoded.push_back(Encode(name, value));
            Database::WriteTransaction tx(db);
            // Creates the document on its first write and does nothing if the row is already
            // there.
            auto doc = db.Prepare("INSERT OR IGNORE INTO documents(collection, id) VALUES(?1, ?2)");
            doc.Bind(1, std::string_view(collection)).Bind(2, std::string_view(id)).Run();
            for (const auto& f : encoded) {
              // The statement object lives for one turn of the loop; its destructor resets the
              // cached statement, which the next turn gets again from Prepare. If any field fails,
              // the exception skips Commit and the whole write is rolled back, the new document
              // row included.
              auto s = db.Prepare(
                  "INSERT INTO fields(collection, doc_id, name, type, value) VALUES(?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT(collection, doc_id, name) DO UPDATE SET type = excluded.type, value = excluded.value");
              s.Bind(1, std::string_view(collection)).Bind(2, std::string_view(id));
              s.Bind(3, std::string_view(f.name)).Bind(4, std::int64_t(f.type));
              BindValue(s, 5, f);
              s.Run();
            }
            tx.Commit();  // returns once the log is synced (synchronous=FULL)
            return R::Success();
          } catch (const std::exception& e) {
            return R::Failure("Could not save " + collection + "/" + id + ": " + e.what());
          }
        },
        Finish<R>(std::move(done)));
  }

 private:
  // Candidates come from the index on the first filter; every filter is then
  // applied here, so QueryEquals alone decides what matches.
  static std::vector<DocumentSnapshot> Select(Database& db, const std::weak_ptr<DocumentStore>& self,
                                              const std::string& collection,
                                              const std::vector<FieldFilter>& filters) {
    // Holds one snapshot for the query and, being declared first, outlives the statements that
    // read under it.
    Database::ReadTransaction tx(db);
    std::vector<std::pair<std::string, DocMap>> rows;
    auto collect = [&](Statement& q) {
      while (q.Step()) {
        std::string id = q.Text(0);
        // Rows arrive one per field, so a new id starts a new document. This relies on the ORDER
        // BY in both queries: unsorted rows would split a document into several entries.
        if (rows.empty() || rows.back().first != id) rows.emplace_back(id, DocMap{});
        // Field names are NOT NULL in the table, so a null name can only come from the LEFT JOIN
        // finding no field rows.
        if (q.ColumnType(1) == SQLITE_NULL) continue;  // a document without fields
        std::string name = q.Text(1);
        rows.back().second.emplace(name, DecodeField(q, 2, 3, collection + "/" + id, name));
      }
    };
    if (filters.empty()) {
      auto q = db.Prepare(
          "SELECT d.id, f.name, f.type, f.value FROM documents d "
          "LEFT JOIN fields f ON f.collection = d.collection AND f.doc_id = d.id "
          "WHERE d.collection = ?1 ORDER BY d.id");
      q.Bind(1, std::string_view(collection));
      collect(q);
    } else {
      const FieldFilter& first = filters.front();
      // An encoding error here is thrown inside the job's try block and reaches the handler as a
      // failed query.
      EncodedField key = Encode(first.field, first.value);
      std::int64_t t1 = key.type, t2 = key.type;
      // Numbers are looked up under both numeric codes, since SQLite compares 3 and 3.0 as equal.
      // A filter on integer 3 takes types 2 and 3 and finds both rows; the string "3" has type 4
      // and stays out. Other types use the same code twice.
      if (key.type == kInteger || key.type == kDouble) t1 = kInteger, t2 = kDouble;
      // The inner SELECT picks the ids and the outer one loads all fields of those documents,
      // which the other filters and the snapshot need. IS, unlike =, also matches NULL, so filters
      // on null or NaN find their candidates.
      auto q = db.Prepare(
          "SELECT d.id, f.name, f.type, f.value FROM documents d "
          "LEFT JOIN fields f ON f.collection = d.collection AND f.doc_id = d.id "
          "WHERE d.collection = ?1 AND d.id IN (SELECT doc_id FROM fields "
          "WHERE collection = ?1 AND name = ?2 AND type IN (?3, ?4) AND value IS ?5) ORDER BY d.id");
      q.Bind(1, std::string_view(collection)).Bind(2, std::string_view(first.field));
      q.Bind(3, t1).Bind(4, t2);
      BindValue(q, 5, key);
      collect(q);
    }
    std::vector<DocumentSnapshot> out;
    for (auto& [id, fields] : rows) {
      bool match = true;
      for (const auto& f : filters) {
        auto it = fields.find(f.field);
        // A missing field never matches, not even a filter on null: the field must be there and
        // hold null.
        if (it == fields.end() || !QueryEquals(it->second, f.value)) {
          match = false;
          break;
        }
      }
      // The fields are moved out of rows here, after the last filter has read them.
      if (match) out.emplace_back(DocumentRef(self, collection, id), true, std::move(fields));
    }
    return out;
  }

  // Through the worker too, so handlers keep the order of the requests.
  template <typename R, typename H>
  void Fail(const std::string& error, H done) {
    // A request refused for its arguments still takes its turn in the queue. Calling the handler
    // directly would let it run inside the caller's own call and ahead of earlier requests. The
    // database is not used, so the argument error is reported even if the file failed to open.
    worker_->Run<R>([error](Database&) { return R::Failure(error); }, Finish<R>(std::move(done)));
  }

  std::shared_ptr<SqliteWorker> worker_;
};

}  // namespace

// Must create the object through a shared_ptr, or weak_from_this would give the requests an empty
// reference.
std::shared_ptr<DocumentStore> MakeSqliteDocumentStore(std::shared_ptr<SqliteWorker> worker) {
  return std::make_shared<SqliteDocumentStore>(std::move(worker));
}

}  // namespace bookar
