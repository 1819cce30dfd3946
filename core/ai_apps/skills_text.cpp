// The texts of the nine skills, written byte for byte as SKILL.md.
#include "core/ai_apps/skills.hpp"

namespace zk {

const std::array<Skill, 9> SKILLS = {{
    {"zentaruko", R"zk(---
name: zentaruko
description: Choose and run the right Zentaruko tool for a file job on this computer, offline. Use it when the user mentions Zentaruko or asks what it can do or how to use it, when a job spans several kinds of file, when the zentaruko tools are missing from the current conversation, or when Zentaruko reports a missing converter or a path error.
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# Using Zentaruko

Zentaruko converts, compresses and edits pictures, video, audio, PDFs, documents, spreadsheets, presentations, subtitles and archives on this computer. Nothing is uploaded. Every result is a new file next to its input; the input never changes.

## Reach it

1. When the tools of the `zentaruko` MCP server are in this conversation, use them.
2. Otherwise run `zentaruko-cli` in a shell. `zentaruko-cli help COMMAND` lists the flags of a command.
3. When neither works, tell the user to open Zentaruko, then Settings, AI apps, and press Connect, or to install Zentaruko first.

A tool name maps to a command: `video_trim` with `from: 1` is `zentaruko-cli video trim FILE --from 1`, and `--params FILE.json` takes the same JSON a tool takes. The differences:

| Tool or argument | Command line |
|---|---|
| list_operations, run_operation | ops, run |
| strip_metadata, pdf_merge | strip, merge |
| output_dir | -o DIR |
| target_mb 2, target_percent 50 | --target 2MB, --target 50% |
| video_height 720 | --height 720 |
| areas | --area X,Y,W,H once per area |
| video_trim exact: false | --fast |
| outputs, over_target in the answer | results[].output, results[].over_target with --json |

## Choose

| Job | Use |
|---|---|
| Another format | the zentaruko-convert skill, `convert` |
| A smaller file | the zentaruko-compress skill, `compress` |
| Hidden metadata | the zentaruko-strip-metadata skill |
| PDF pages | the zentaruko-pdf skill |
| Video | the zentaruko-video skill |
| Sound | the zentaruko-audio skill |
| Pictures | the zentaruko-image skill |
| Several steps | the zentaruko-recipes skill |
| Packing | `zip`, and `extract` to unpack |
| Finishing by hand | `open_editor` opens the editor window |
| Anything else | `list_operations` shows what a file can become |

## Every job

1. Give absolute paths; relative ones are refused.
2. Run `inspect` before choosing any number (a time, a size, an area).
3. In a chain, pass the exact path the last step returned: a taken name gets a number, such as photo (compressed) 2.jpg. Delete only what the user asks to delete.
4. Check results with `inspect`.
5. Report every path made and every file that failed.

Video work can take minutes: wait for the answer. A second call starts the job again.

## When it fails

| Exit code or answer | What to do |
|---|---|
| 4, naming FFmpeg, Ghostscript or LibreOffice | A converter is missing. `zentaruko-cli tools` shows which; the app's Settings, Converters page adds it. |
| 3 | No such file: check the path. |
| 2 | A wrong option: read `zentaruko-cli help COMMAND`. |
| 1, or entries under failed | Repeat only the failed files. |
| A format it cannot go to | `list_operations` lists the formats the file can become. |
)zk"},
    {"zentaruko-recipes", R"zk(---
name: zentaruko-recipes
description: Step-by-step Zentaruko recipes for jobs that take several tools, offline. Use when the user wants to share photos privately, fit files under an email or upload limit, clean up a voice recording, make a vertical clip for social media, hide faces in a video, remove private text from a PDF, combine scans into one PDF, or prepare a screenshot.
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# Zentaruko recipes

Zentaruko is connected as the `zentaruko` MCP server; the zentaruko skill gives the same with `zentaruko-cli`.

Each step takes the path the previous step returned. A recipe ends on its check. Intermediate files stay next to the input files; delete them only when the user asks.

## Share photos privately

1. `compress` with `max_side: 2048`.
2. `strip_metadata` on the results.

Check: `inspect` shows no gps/ or exif/ fields left.

## Fit under a size limit

1. `compress` with `target_mb` a little under the limit: 24 for 25 MB.
2. When a file is still too big, repeat lower; for video add `video_height: 720`, then 480.

Check: the answer lists nothing under over_target. When nothing fits, offer `video_split`.

## Clean up a voice recording

1. `audio_trim` with `auto: true`, and `shorten_pauses: true` when the user wants it.
2. `audio_normalize` with `lufs: -16`.
3. Optionally `convert` to mp3 and `audio_bitrate` with `kbps: 64` (128 with music).

Check: `inspect` shows the new duration and format.

## Vertical clip for social media

1. `inspect` for the size and duration.
2. `video_trim` to the part wanted.
3. `video_crop` with the full height h and the width h*9/16: from 1280x720 the area x 437, y 0, w 405, h 720.
4. `video_resize` to 1080x1920.
5. Optionally `video_subtitles`, then `compress`.

Check: `inspect` shows 1080x1920.

## Hide faces or number plates in a video

1. `video_frames` at a few times to see where they are.
2. Look at the frames.
3. `video_redact` with `areas` (each with from and to) and `blur: true`.

Check: `video_frames` again on the result at the same times.

## Remove private text from a PDF

1. `inspect` for page_sizes.
2. `convert` to png to see the pages.
3. Points = pixels x page width in points / PNG width.
4. `pdf_redact` with those areas.

Check: a new png conversion and a txt conversion show the text gone. Redacted pages become pictures; bookmarks, attachments and document information go.

## Combine scans into one PDF

1. `convert` each scan to pdf.
2. `pdf_merge` in reading order.
3. `pdf_pages` with `rotate` for pages that lie sideways.
4. `compress`.

Check: `inspect` shows the page count.

## Prepare a screenshot

1. `image_redact` first, over anything private.
2. `image_annotate` with arrows, boxes and text.
3. `image_frame` with a `gradient` and a `ratio`.

Check: look at the result.
)zk"},
    {"zentaruko-convert", R"zk(---
name: zentaruko-convert
description: Convert files on this computer between formats with Zentaruko, offline. Use when the user asks to turn a picture, video, audio file, document, spreadsheet, presentation or subtitle file into another format (PNG to JPG, HEIC to JPG, WebP to PNG, MOV to MP4, video to MP3 or GIF, WAV to MP3, DOCX to PDF, XLSX to CSV, SRT to VTT...).
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# Convert files with Zentaruko

Zentaruko is connected as the `zentaruko` MCP server; the zentaruko skill gives the same with `zentaruko-cli`.

## Steps

1. Use absolute paths; relative ones are refused.
2. Call `convert` with `files` (a list of paths) and `to` (the target extension, such as "jpg", "mp4", "mp3", "pdf", "csv" or "vtt"). Give `output_dir` only when the user asks for another folder.
3. Report every path under outputs, and explain every entry under failed.

Not sure what a file can become? `list_operations` with the file lists its operations; entries with "tool": "convert" carry the extension to pass in `to`.

## Examples

| Job | Call |
|---|---|
| HEIC photos to JPG | `convert` with to "jpg" |
| A screen recording to MP4 | `convert` with to "mp4" |
| The sound of a video | `convert` with to "mp3" |
| A short clip to GIF | `convert` with to "gif" |
| A Word document to PDF | `convert` with to "pdf" |
| A spreadsheet to CSV | `convert` with to "csv" |
| Subtitles to WebVTT | `convert` with to "vtt" |

## Notes

- The input files never change. Each result gets a free name next to its input: a taken name gets a number.
- Several files go in one call; each one succeeds or fails on its own.
- A failure that names FFmpeg, LibreOffice or Ghostscript means that converter is missing on this computer: the user adds it in Zentaruko's Settings, Converters page.
- To make a file smaller rather than change its format, use the zentaruko-compress skill.
)zk"},
    {"zentaruko-compress", R"zk(---
name: zentaruko-compress
description: Make pictures, videos, audio files or PDFs smaller with Zentaruko, offline. Use when the user wants to compress or shrink a file, reduce its size for email or upload, or fit it under a size limit.
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# Compress files with Zentaruko

Zentaruko is connected as the `zentaruko` MCP server; the zentaruko skill gives the same with `zentaruko-cli`.

## Steps

1. Use absolute paths; relative ones are refused.
2. Call `compress` with `files`. Without other arguments it is balanced. Choose at most what the user asked for:
   - `strong: true` for the smallest file;
   - `target_percent` from 5 to 95, or `target_mb` for a size in megabytes;
   - pictures: `max_side` in pixels, or `half: true`;
   - video: `video_height` 1080, 720 or 480.
3. Report the outputs, named like NAME (compressed).ext, with their sizes. A target that was missed is listed in over_target with bytes and target_bytes: try again lower, or say so.

## Examples

| Job | Call |
|---|---|
| Email a video under 25 MB | `compress` with target_mb 24 |
| Halve a folder of photos | `compress` with half true |
| Shrink a scanned PDF | `compress` with strong true |
| A web-sized picture | `compress` with max_side 1600 |

## Notes

- Video and sound need FFmpeg; PDFs need Ghostscript. A failure naming one of them means it is missing: Zentaruko's Settings, Converters page adds it.
- `inspect` gives a file's size and, for video, its height before choosing numbers.
- The input files never change.
)zk"},
    {"zentaruko-strip-metadata", R"zk(---
name: zentaruko-strip-metadata
description: Remove or change hidden metadata in photos, videos, audio files and PDFs with Zentaruko, offline. Use when the user wants to strip EXIF, GPS location, camera details, tags, author or title before sharing a file, clean or anonymise a file, or change a title or artist tag.
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# Metadata with Zentaruko

Zentaruko is connected as the `zentaruko` MCP server; the zentaruko skill gives the same with `zentaruko-cli`.

## Everything at once

Call `strip_metadata` with `files` (absolute paths). Each result is a copy named NAME (no metadata).ext; the picture's orientation is kept, so it still shows the right way up.

## Only some fields

1. `inspect` the file: its fields come with name, value and editable.
2. Call `metadata` with one or more of:
   - `remove`: a list of field names to take out;
   - `set`: new values for text fields (a title, an artist);
   - `remove_camera: true`: the camera make, model and settings;
   - `remove_all: true`: everything.
3. The copies are named NAME (edited).ext.

## Examples

| Job | Call |
|---|---|
| Share holiday photos without the location | `strip_metadata` |
| Keep the date, drop the GPS | `inspect`, then `metadata` with remove and the gps/ fields |
| Fix a song's title | `metadata` with set |

## Notes

- A picture format whose metadata cannot be written is converted to JPG or PNG first (`convert`), then edited.
- Check the result with `inspect`: the removed fields are gone.
- The input files never change.
)zk"},
    {"zentaruko-pdf", R"zk(---
name: zentaruko-pdf
description: Work with PDF files using Zentaruko, offline - merge PDFs, split a PDF by page ranges, reorder, delete, repeat or rotate pages, turn pages into PNG or JPG images, extract the text, make it grayscale, compress it, or turn pictures and documents into PDF. Use when the user wants to change a PDF on this computer.
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# PDFs with Zentaruko

Zentaruko is connected as the `zentaruko` MCP server; the zentaruko skill gives the same with `zentaruko-cli`.

Use absolute paths. Pages count from 1. Page lists read like a print dialog: 5, 2-4, 4-2 (backwards), 7- (to the end), -3 (from the start), joined by commas. In `pdf_pages` an entry followed by the at sign and 90, 180 or 270 is turned, such as 3@90.

## Tasks

| Job | Call |
|---|---|
| Merge PDFs in order | `pdf_merge` with files in reading order |
| Keep, reorder or repeat pages | `pdf_pages` with pages |
| Delete pages | `pdf_pages` with remove |
| Rotate pages | `pdf_pages` with rotate |
| Split | `pdf_split` with ranges, or every, or nothing for one file per page |
| Pages as pictures | `convert` with to "png" or "jpg" |
| The text | `convert` with to "txt" |
| Grayscale | `run_operation` with tool.pdf_grayscale |
| Smaller | `compress` |
| Pictures or documents to PDF | `convert` with to "pdf" |
| Title, author | `metadata` |
| Black out private text | `pdf_redact` with areas |

## Redaction

`pdf_redact` takes `areas` in points from the top left of the page, 72 to the inch, and needs Ghostscript. First `inspect` for page_sizes, and `convert` to png to see where the text is. Redaction turns the pages into pictures and drops bookmarks, attachments, the form list and document information. Check the result with a txt conversion.

## Notes

- Results with several files come back as a folder.
- Ghostscript is needed for compress, grayscale and redaction; a failure naming it means it is missing (Zentaruko's Settings, Converters page).
- The input files never change.
)zk"},
    {"zentaruko-video", R"zk(---
name: zentaruko-video
description: Edit videos with Zentaruko, offline - trim, cut into clips, crop or rotate, speed up or slow down, join clips, blur or cover faces and areas, save frames as pictures, extract the sound, make a GIF. Use when the user wants to change a video file on this computer.
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# Video with Zentaruko

Zentaruko is connected as the `zentaruko` MCP server; the zentaruko skill gives the same with `zentaruko-cli`.

Use absolute paths, and `inspect` first: it gives the duration in seconds and the size in pixels, which every number below depends on. Video work needs FFmpeg and can take minutes: wait for the answer.

## Tasks

| Job | Call |
|---|---|
| Cut out a part | `video_trim` with from and to (seconds); exact: false cuts at key frames, faster |
| Cut into clips | `video_split` with at (times) or parts (a count) |
| Crop or rotate | `video_crop` with area, turn 0, 90, 180 or 270, and size |
| Faster or slower | `video_speed` with factor 0.25 to 4, and keep_pitch |
| Join clips | `video_join`: the clips are fitted to the first clip's size |
| Blur or cover faces | `video_redact` with areas (each with from and to), blur or color |
| Smaller picture | `video_resize` with height or width; both fit inside |
| No sound | `video_mute` |
| Burn in subtitles | `video_subtitles` with a SRT, VTT, ASS or SSA file in UTF-8; needs FFmpeg with libass |
| Pictures of frames | `video_frames` with at (times) or every (seconds) |
| Only the sound, a GIF, another format | `convert` |
| Smaller file | `compress` |
| Even loudness | `audio_normalize` |

## Tips

- To find where a face is, save a frame with `video_frames` at that time and look at it; the areas are in pixels of the video.
- Chain steps on the path each step returned.
- The input file never changes.
)zk"},
    {"zentaruko-audio", R"zk(---
name: zentaruko-audio
description: Edit audio with Zentaruko, offline - trim or cut silence, shorten pauses, even out loudness, bleep words, make mono or stereo and balance the channels, turn sound into a waveform video or picture, convert between MP3, WAV, FLAC, M4A, OGG. Use when the user wants to change a sound file (or the sound of a video) on this computer.
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# Audio with Zentaruko

Zentaruko is connected as the `zentaruko` MCP server; the zentaruko skill gives the same with `zentaruko-cli`.

Use absolute paths, and `inspect` first for the duration. Sound work needs FFmpeg.

## Tasks

| Job | Call |
|---|---|
| Cut out a part | `audio_trim` with from and to (seconds) |
| Cut the silence at both ends | `audio_trim` with auto: true |
| Shorter pauses | `audio_trim` with shorten_pauses: true |
| Even loudness | `audio_normalize` with lufs -16 for podcasts and video, -14 for music |
| Bleep words | `audio_bleep` with at, a list of spans with from and to |
| Mono, or balance | `audio_channels` with mono, and left and right volumes 0 to 2 |
| Waveform video or picture | `audio_visualize`; still: true for a PNG; shape landscape, portrait or square |
| Fade in or out | `audio_fade` with fade_in and fade_out (seconds) |
| Bitrate | `audio_bitrate` with kbps: 64 for speech, 128 for music online, 320 the most for MP3; not for WAV, FLAC or AIFF |
| Another format | `convert` with to "mp3", "wav", "flac", "m4a" or "ogg" |
| Smaller file | `compress` |

## Notes

- Results keep the file's format; use `convert` to change it.
- These tools also work on the sound of a video file.
- The input file never changes.
)zk"},
    {"zentaruko-image", R"zk(---
name: zentaruko-image
description: Edit pictures with Zentaruko, offline - crop, rotate, mirror or resize (also to social media sizes), adjust exposure and colours, put a photo on a background, make a collage, blur or cover faces and areas, draw arrows, boxes, text and numbers on a screenshot. Use when the user wants to change a picture on this computer.
compatibility: Requires the Zentaruko app or zentaruko-cli on this computer. Works offline.
---

# Pictures with Zentaruko

Zentaruko is connected as the `zentaruko` MCP server; the zentaruko skill gives the same with `zentaruko-cli`.

Use absolute paths, and `inspect` first for the size in pixels.

## Tasks

| Job | Call |
|---|---|
| Crop, rotate, mirror | `image_crop` with area, turn, flip_h, flip_v, and size for an exact size |
| Resize | `image_resize` with width, height or percent |
| Light and colour | `image_adjust`: exposure -3..3; contrast, saturation, temperature -100..100; sharpness 0..100 |
| On a background | `image_frame` with gradient 1-9, color or image, a margin in percent (padding), and ratio like 4:5 |
| Collage | `image_collage` with layout grid, row, column or featured; ratio, width |
| Blur or cover areas | `image_redact` with areas (outline rect, ellipse, or free with points); blur or color |
| Arrows, boxes, text | `image_annotate` with marks, such as an arrow with from and to, or text at a point with size and color |
| Another format | `convert` |
| Smaller | `compress` with max_side |

The annotation shapes: arrow, rectangle, ellipse, pen, highlight, text, callout, number, magnifier, picture.

## Notes

- For a screenshot, redact first, then annotate, then frame.
- The input files never change; each result is a new file next to its input.
)zk"},
}};

}  // namespace zk
