/*
 * Reads a book's asset catalogue from JSON, checks each entry and adds the good ones to the
 * catalogue as shared read-only assets. Load parses the file and passes the document to LoadJson,
 * which goes through the sections in a fixed order, because sprites, materials and lab data refer
 * to textures or videos by name and those must already be in place. The Reader helpers check keys,
 * values and file paths, and report problems through a LoadContext that writes to the caller's
 * error list. An entry with a problem is left out while reading goes on, so one load reports as
 * many errors as it can.
 */
#include "platform/content/asset_catalogue.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/content/json_file.h"
#include "platform/content/registry.h"

namespace bookar {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Holds references only, so it must not outlive the context, root and probe it was made with.
struct Reader {
  LoadContext& ctx;
  const std::string& root;
  const MediaProbe& probe;

  // Returns false for a value that is not an object or has an unlisted key. It goes through all
  // the keys first, so each unknown one gets its own error. Callers use the false result to skip
  // the entry, which also means the later lookups run on a real object.
  bool Keys(const json& j, const std::string& path, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) {
      ctx.Error(path, "expected an object, found " + JsonTypeName(j));
      return false;
    }
    bool ok = true;
    for (auto& [k, v] : j.items()) {
      bool known = false;
      for (auto* a : allowed) known |= k == a;
      if (!known) {
        ctx.Error(path + "/" + k, "unknown key '" + k + "'");
        ok = false;
      }
    }
    return ok;
  }

  // Reads one value through the codec for its type. The result means "no problem here", not "a
  // value was read": an absent optional key returns true and leaves out at its default, such as a
  // volume of 1.
  template <typename T>
  bool Get(const json& j, const char* key, const std::string& path, T& out, bool required) {
    auto it = j.find(key);
    if (it == j.end()) {
      if (required) ctx.Error(path, std::string("missing '") + key + "'");
      return !required;
    }
    // Success is judged by whether the codec added errors, so the count has to be taken before the
    // read.
    std::size_t before = ctx.ErrorCount();
    FieldCodec<T>::Read(*it, out, ctx, path + "/" + key);
    return ctx.ErrorCount() == before;
  }

  // A media file inside the project folder.
  bool File(const json& j, const std::string& path, std::string& out) {
    std::string rel;
    if (!Get(j, "file", path, rel, true)) return false;
    // Checked on the text as written, before it is joined to the root, because joining an absolute
    // path would replace the root altogether.
    if (!IsInsideProjectPath(rel)) {
      ctx.Error(path + "/file", "file paths stay inside the book project: '" + rel + "'");
      return false;
    }
    fs::path full = fs::path(root) / rel;
    // With an error_code the file checks return false instead of throwing, so a path that cannot
    // be examined becomes a load error.
    std::error_code ec;
    if (!fs::exists(full, ec)) {
      ctx.Error(path + "/file", "missing asset file '" + rel + "'");
      return false;
    }
    if (!fs::is_regular_file(full, ec)) {
      ctx.Error(path + "/file", "the asset file '" + rel + "' is not a regular file");
      return false;
    }
    // Set only when all checks pass; on failure the caller's string is unchanged.
    out = full.string();
    return true;
  }
};

}  // namespace

// Judges the path by its text alone, without looking at the disk. An empty path or one with an
// embedded null character is refused.
bool IsInsideProjectPath(const std::string& relative) {
  if (relative.empty() || relative.find('\0') != std::string::npos) return false;
  fs::path p(relative);
  // The root name and root directory are tested separately because on Windows a path such as
  // "C:clip.wav" or "\clip.wav" has one of them without being absolute.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Compares whole path parts, so "a..b/clip.wav" passes, while "a/../clip.wav" is refused even
  // though it would end up inside.
  for (auto& part : p)
    if (part == "..") return false;
  return true;
}

bool AssetCatalogue::Load(const std::string& file, const std::string& root, const MediaProbe& probe,
                          std::vector<LoadError>& errors) {
  std::string shown = fs::path(file).filename().string();
  // A path that ends in a slash has no file name, so the whole path is shown in the errors
  // instead.
  if (shown.empty()) shown = file;
  json doc;
  if (!ReadJsonFile(file, doc, errors, shown)) return false;
  return LoadJson(doc, shown, root, probe, errors);
}

// Fills the catalogue from a parsed document; shown is the name used for it in errors. Entries
// that pass are added at once, so after a false result the catalogue can still hold the good ones.
bool AssetCatalogue::LoadJson(const json& doc, const std::string& shown, const std::string& root,
                              const MediaProbe& probe, std::vector<LoadError>& errors) {
  // The caller's list may already hold errors from elsewhere, so the final result compares against
  // this count rather than against zero.
  std::size_t before = errors.size();
  LoadContext ctx(shown, nullptr, this, &errors);
  Reader r{ctx, root, probe};
  if (!r.Keys(doc, "", {"audio", "videos", "textures", "renderTextures", "sprites", "timelines", "materials", "data",
                         "labVRData"}))
    return false;

  // Returns null both for a section that is absent, which is allowed, and for one of the wrong
  // type, which is reported. Either way the other sections are still read.
  auto section = [&](const char* key) -> const json* {
    auto it = doc.find(key);
    if (it == doc.end()) return nullptr;
    if (!it->is_object()) {
      ctx.Error(std::string("/") + key, "expected an object of named entries");
      return nullptr;
    }
    return &*it;
  };

  if (auto* s = section("audio"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/audio/" + name;
      if (!r.Keys(e, path, {"file", "volume", "pitch", "loop"})) continue;
      auto a = std::make_shared<AudioEventAsset>();
      a->name = name;
      // The single & is deliberate in effect: unlike &&, it evaluates both sides, so a bad file
      // and a bad volume are reported in the same load.
      bool ok = r.File(e, path, a->file) & r.Get(e, "volume", path, a->volume, false) &
                r.Get(e, "pitch", path, a->pitch, false) & r.Get(e, "loop", path, a->loop, false);
      // Each probe callback is optional. Without this one the file's contents are not examined and
      // the duration stays 0.
      if (ok && probe.audioDuration) {
        std::string err;
        if (!probe.audioDuration(a->file, a->duration, err)) {
          ctx.Error(path + "/file", "unreadable sound file: " + err);
          ok = false;
        }
      }
      if (ok) Add(std::shared_ptr<const AudioEventAsset>(a));
    }

  if (auto* s = section("videos"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/videos/" + name;
      if (!r.Keys(e, path, {"file"})) continue;
      auto v = std::make_shared<VideoClipAsset>();
      v->name = name;
      bool ok = r.File(e, path, v->file);
      if (ok && probe.videoInfo) {
        std::string err;
        // The probe receives the whole asset to fill in, so the path is passed from a separate
        // copy that does not change if the asset's own field is written.
        std::string fileName = v->file;
        if (!probe.videoInfo(fileName, *v, err)) {
          ctx.Error(path + "/file", "unreadable video file: " + err);
          ok = false;
        }
        // Puts back the catalogue's name and path, whatever the probe left in those fields.
        v->name = name;
        v->file = fileName;
      }
      if (ok) Add(std::shared_ptr<const VideoClipAsset>(v));
    }

  if (auto* s = section("textures"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/textures/" + name;
      if (!r.Keys(e, path, {"file"})) continue;
      auto t = std::make_shared<TextureAsset>();
      t->name = name;
      bool ok = r.File(e, path, t->file);
      if (ok && probe.decodeImage) {
        std::string err;
        if (!probe.decodeImage(t->file, t->image, err)) {
          ctx.Error(path + "/file", "unreadable image: " + err);
          ok = false;
        }
      }
      if (ok) Add(std::shared_ptr<const TextureAsset>(t));
    }

  if (auto* s = section("renderTextures"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/renderTextures/" + name;
      if (!r.Keys(e, path, {"width", "height", "depth"})) continue;
      auto t = std::make_shared<RenderTextureAsset>();
      t->name = name;
      bool ok = r.Get(e, "width", path, t->width, true) & r.Get(e, "height", path, t->height, true) &
                r.Get(e, "depth", path, t->depth, false);
      // Tested only if the reads succeeded, so a missing width gives one error and not a second
      // about its range. The limits are inclusive: 1 and 8192 both pass.
      if (ok && (t->width < 1 || t->height < 1 || t->width > 8192 || t->height > 8192)) {
        ctx.Error(path, "a render texture is 1 to 8192 pixels wide and high");
        ok = false;
      }
      if (ok && t->depth != 0 && t->depth != 16 && t->depth != 24 && t->depth != 32) {
        ctx.Error(path + "/depth", "the depth is 0, 16, 24 or 32 bits");
        ok = false;
      }
      if (ok) Add(std::shared_ptr<const RenderTextureAsset>(t));
    }

  if (auto* s = section("sprites"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/sprites/" + name;
      if (!r.Keys(e, path, {"texture"})) continue;
      auto sp = std::make_shared<SpriteAsset>();
      sp->name = name;
      // The texture is looked up by name while it is read, so the textures section has to come
      // first. A sprite whose reference ends up null is not added.
      if (r.Get(e, "texture", path, sp->texture, true) && sp->texture) Add(std::shared_ptr<const SpriteAsset>(sp));
    }

  if (auto* s = section("materials"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/materials/" + name;
      if (!r.Keys(e, path, {"shader", "properties"})) continue;
      auto m = std::make_shared<MaterialAsset>();
      m->name = name;
      bool ok = r.Get(e, "shader", path, m->shader, false);
      if (auto it = e.find("properties"); it != e.end()) {
        if (!it->is_object()) {
          ctx.Error(path + "/properties", "expected an object of named properties");
          ok = false;
        } else {
          for (auto& [prop, v] : it->items()) {
            std::string pp = path + "/properties/" + prop;
            // Plain numbers are tried first. The other forms are objects with exactly one key, so
            // a property giving both "color" and "vector" matches none of them and is reported as
            // an error.
            if (JsonFloatFits(v)) {
              m->properties[prop] = v.get<float>();
            } else if (v.is_object() && v.size() == 1 && v.contains("color")) {
              Color c;
              std::size_t b = ctx.ErrorCount();
              FieldCodec<Color>::Read(v["color"], c, ctx, pp + "/color");
              // Stored only if the codec added no error; otherwise the whole material is dropped,
              // not just this property.
              if (ctx.ErrorCount() == b) m->properties[prop] = c; else ok = false;
            } else if (v.is_object() && v.size() == 1 && v.contains("vector")) {
              Vector4 vec;
              std::size_t b = ctx.ErrorCount();
              FieldCodec<Vector4>::Read(v["vector"], vec, ctx, pp + "/vector");
              if (ctx.ErrorCount() == b) m->properties[prop] = vec; else ok = false;
            } else if (v.is_object() && v.size() == 1 && v.contains("texture") && v["texture"].is_string()) {
              std::string tex = v["texture"].get<std::string>();
              // The material keeps only the texture's name, so this lookup is what makes a wrong
              // name show up at load time. It relies on the textures section having been read
              // already.
              if (!Find<TextureAsset>(tex)) {
                ctx.Error(pp + "/texture", "dangling reference: no texture named '" + tex + "' in the asset catalogue");
                ok = false;
              }
              m->properties[prop] = tex;
            } else {
              ctx.Error(pp, "expected a number, {\"color\": [...]}, {\"vector\": [...]} or {\"texture\": name}");
              ok = false;
            }
          }
        }
      }
      if (ok) Add(std::shared_ptr<const MaterialAsset>(m));
    }

  if (auto* s = section("timelines"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/timelines/" + name;
      if (!r.Keys(e, path, {"duration", "tracks"})) continue;
      auto t = std::make_shared<TimelineAsset>();
      t->name = name;
      bool ok = r.Get(e, "duration", path, t->duration, true);
      if (ok && t->duration < 0) {
        ctx.Error(path + "/duration", "a timeline's duration is not negative");
        ok = false;
      }
      auto tracks = e.find("tracks");
      if (tracks != e.end() && !tracks->is_array()) {
        ctx.Error(path + "/tracks", "expected an array of tracks");
        ok = false;
      } else if (tracks != e.end()) {
        // Track names must be unique within a timeline, since a director binds scene objects by
        // track name.
        std::set<std::string> names;
        for (std::size_t i = 0; i < tracks->size(); ++i) {
          const json& tj = (*tracks)[i];
          std::string tp = path + "/tracks/" + std::to_string(i);
          // Going on to the next track still reports its problems; ok stays false, so the timeline
          // is not added in the end.
          if (!r.Keys(tj, tp, {"name", "kind", "start", "end", "clips"})) { ok = false; continue; }
          TimelineTrack track;
          std::string kind;
          ok &= r.Get(tj, "name", tp, track.name, true) & r.Get(tj, "kind", tp, kind, true);
          // A missing name was already reported and leaves the string empty, so nameless tracks
          // are not also reported as duplicates.
          if (!track.name.empty() && !names.insert(track.name).second) {
            ctx.Error(tp + "/name", "two tracks are named '" + track.name + "'");
            ok = false;
          }
          if (kind == "activation") {
            track.kind = TimelineTrack::Kind::Activation;
            ok &= r.Get(tj, "start", tp, track.start, true) & r.Get(tj, "end", tp, track.end, true);
            // Equal times are accepted. As a track is active while start <= t < end, one from 2 to
            // 2 is never active.
            if (track.end < track.start) {
              ctx.Error(tp, "an activation track ends before it starts");
              ok = false;
            }
          } else if (kind == "event") {
            track.kind = TimelineTrack::Kind::Event;
            auto clips = tj.find("clips");
            if (clips == tj.end() || !clips->is_array()) {
              ctx.Error(tp, "an event track needs an array of \"clips\"");
              ok = false;
              continue;
            }
            for (std::size_t c = 0; c < clips->size(); ++c) {
              const json& cj = (*clips)[c];
              std::string cp = tp + "/clips/" + std::to_string(c);
              if (!r.Keys(cj, cp, {"time", "component", "operation", "argument"})) { ok = false; continue; }
              TimelineTrack::EventClip clip;
              bool cok = r.Get(cj, "time", cp, clip.time, true) & r.Get(cj, "component", cp, clip.component, true) &
                         r.Get(cj, "operation", cp, clip.operation, true);
              if (!cok) { ok = false; continue; }
              // Clips are resolved against the registered component types at load time, so a
              // misspelt component or operation is reported here. Only the names are kept in the
              // clip.
              auto& reg = ComponentRegistry::Get();
              const ComponentType* type = reg.Find(clip.component);
              const OperationDesc* op = type ? reg.FindOperation(*type, clip.operation) : nullptr;
              if (!type) {
                ctx.Error(cp + "/component", "unknown component type '" + clip.component + "'");
                ok = false;
                continue;
              }
              if (!op) {
                ctx.Error(cp + "/operation", "'" + clip.component + "' has no bindable operation '" + clip.operation + "'");
                ok = false;
                continue;
              }
              auto arg = cj.find("argument");
              // A missing argument becomes a JSON null, so leaving it out and writing null mean
              // the same: right for an operation that takes none, an error for the other kinds.
              json a = arg == cj.end() ? json() : *arg;
              bool argOk = true;
              // The argument's type follows the operation's declaration, not the form of the JSON
              // value, so a string "3" is not accepted for an Int. The value is converted only
              // after its check passes, because get would throw on a mismatched type.
              switch (op->arg) {
                case ArgKind::None: argOk = a.is_null(); break;
                case ArgKind::Bool: argOk = a.is_boolean(); if (argOk) clip.argument = a.get<bool>(); break;
                case ArgKind::Int: argOk = JsonIntFits(a); if (argOk) clip.argument = a.get<int>(); break;
                case ArgKind::Float: argOk = JsonFloatFits(a); if (argOk) clip.argument = a.get<float>(); break;
                case ArgKind::String: argOk = a.is_string(); if (argOk) clip.argument = a.get<std::string>(); break;
                case ArgKind::Object: argOk = false; break;  // objects are not known to an asset
              }
              if (!argOk) {
                ctx.Error(cp + "/argument", std::string("the operation takes ") + ArgKindName(op->arg) + ", found " +
                                                (a.is_null() ? std::string("none") : a.dump()));
                ok = false;
                continue;
              }
              track.clips.push_back(std::move(clip));
            }
            // Puts clips in time order whatever their order in the file. The sort is stable, so
            // clips at the same time keep their written order: times 2, 1a, 1b become 1a, 1b, 2.
            std::stable_sort(track.clips.begin(), track.clips.end(),
                             [](auto& x, auto& y) { return x.time < y.time; });
          } else if (!kind.empty()) {
            ctx.Error(tp + "/kind", "expected \"activation\" or \"event\", found \"" + kind + "\"");
            ok = false;
          }
          // A track with errors can be added here too, but ok is false by then and the timeline
          // itself is discarded.
          t->tracks.push_back(std::move(track));
        }
      }
      if (ok) Add(std::shared_ptr<const TimelineAsset>(t));
    }

  if (auto* s = section("data"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/data/" + name;
      if (!r.Keys(e, path, {"file"})) continue;
      auto d = std::make_shared<DataFileAsset>();
      d->name = name;
      if (r.File(e, path, d->file)) Add(std::shared_ptr<const DataFileAsset>(d));
    }

  // After videos and textures, which its entries name.
  if (auto* s = section("labVRData"))
    for (auto& [name, e] : s->items()) {
      std::string path = "/labVRData/" + name;
      if (!r.Keys(e, path, {"videoClip", "leftTexture", "midTexture", "rightTexture"})) continue;
      auto d = std::make_shared<LabVRData>();
      d->name = name;
      // All four references are optional, so an entry that names only a video is valid and its
      // texture pointers stay null.
      bool ok = r.Get(e, "videoClip", path, d->videoClip, false) & r.Get(e, "leftTexture", path, d->leftTexture, false) &
                r.Get(e, "midTexture", path, d->midTexture, false) & r.Get(e, "rightTexture", path, d->rightTexture, false);
      if (ok) Add(std::shared_ptr<const LabVRData>(d));
    }

  // True only if this call added no error.
  return errors.size() == before;
}

}  // namespace bookar
