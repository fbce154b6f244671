#!/bin/sh
# Saves pictures of the program's windows into docs/ (run after a build):
#   docs/widget-gallery.png  every widget of the GUI toolkit
#   docs/main-window.png     the main window with a patch of the factory library
#   docs/builtins/*.png      each built-in's own editor
#   docs/vendrix-editor.png  Vendrix's editor in a host window
# The programs run under a virtual X display, in temporary settings, data and
# program folders, so nothing of the user's own set-up is read or changed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_BUILD_DIR:-"$root/build"}
out_dir="$build_dir/out"

folders=$(mktemp -d)
trap 'rm -rf "$folders"' EXIT
mkdir -p "$folders/settings" "$folders/data" "$folders/program" "$root/docs"

PLEXA_SETTINGS_DIR="$folders/settings" PLEXA_DATA_DIR="$folders/data" PLEXA_PROGRAM_DIR="$folders/program" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$out_dir/PlexaGallery" --screenshot "$root/docs/widget-gallery.png"

PLEXA_SETTINGS_DIR="$folders/settings" PLEXA_DATA_DIR="$folders/data" PLEXA_PROGRAM_DIR="$folders/program" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$out_dir/PlexaEditorScreenshot" "$root/docs/main-window.png" \
    "$out_dir/Plexa Factory Content.vesk" "Splits and Layers/Ensemble Stack.plexa"

PLEXA_SETTINGS_DIR="$folders/settings" PLEXA_DATA_DIR="$folders/data" PLEXA_PROGRAM_DIR="$folders/program" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$out_dir/PlexaEditorScreenshot" --builtins "$root/docs/builtins"

echo "Saved $root/docs/widget-gallery.png, $root/docs/main-window.png and $root/docs/builtins/"

PLEXA_SETTINGS_DIR="$folders/settings" PLEXA_DATA_DIR="$folders/data" PLEXA_PROGRAM_DIR="$folders/program" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$out_dir/VendrixScreenshot" "$root/docs/vendrix-editor.png"

echo "Saved $root/docs/vendrix-editor.png"
