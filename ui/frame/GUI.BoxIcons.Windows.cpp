// The pictures of the message box kinds, 512 by 512 units, drawn for the program.

#include "GUI.Box.h"

namespace tallyra {

namespace {

// Wraps the shapes in Body into a complete SVG document. The parts are joined because adjacent
// string literals become one, so Body has to be a literal, or a run of them, and not a variable;
// the result is a constant that costs no work at run time. The width and height equal the viewBox,
// so one unit is one pixel until the picture is scaled. Both macros are undefined again after the
// table, which keeps their names out of the code below it.
#define BOX_SVG(Body)                                                                                                  \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\" width=\"512\" height=\"512\">" Body "</svg>"
// Defines a fill that runs from top to bottom: x1 and x2 are both 0, while y goes from 0 to 1.
// These are fractions of the box around the filled shape, SVG's default, so on a circle of radius
// 240 around 256 From sits at 16 and To at 496, with the halfway mix at 256. A shape uses it
// through url(#g), so the id passed here and the one in the fill must agree. The icons can share
// one id because each is a document of its own.
#define BOX_GRADIENT(Id, From, To)                                                                                     \
    "<defs><linearGradient id=\"" Id "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"" From    \
    "\"/><stop offset=\"1\" stop-color=\"" To "\"/></linearGradient></defs>"

// The position in this table is the numeric value of the kind, so the order must follow TBoxKind,
// and a new kind before bkPlain needs its picture at the same place; otherwise kinds would show
// the wrong icon or read past the end. Later shapes are painted over earlier ones, which is why a
// background comes before the sign on it. The error cross, for example, runs from 170 to 342, 86
// to each side of 256, and its round ends reach about 150 from the middle, inside the disc's 240.
const char* const Icons[] = {
    // information
    BOX_SVG(BOX_GRADIENT("g", "#4eb6f2",
                         "#129eee") "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"url(#g)\"/>"
                                    "<circle cx=\"256\" cy=\"140\" r=\"34\" fill=\"#fff\"/>"
                                    "<rect x=\"224\" y=\"210\" width=\"64\" height=\"190\" rx=\"22\" fill=\"#fff\"/>"),
    // warning
    BOX_SVG(BOX_GRADIENT("g", "#ffd041",
                         "#ffc105") "<path d=\"M256 28c14 0 26 7 33 19l210 380c14 26-4 57-33 57H46c-29 "
                                    "0-47-31-33-57L223 47c7-12 19-19 33-19z\" fill=\"url(#g)\"/>"
                                    "<rect x=\"226\" y=\"150\" width=\"60\" height=\"190\" rx=\"24\" fill=\"#3a3a3a\"/>"
                                    "<circle cx=\"256\" cy=\"404\" r=\"32\" fill=\"#3a3a3a\"/>"),
    // error
    BOX_SVG(BOX_GRADIENT("g", "#ef5c51", "#c22f24") "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"url(#g)\"/>"
                                                    "<path d=\"M170 170L342 342M342 170L170 342\" stroke=\"#fff\" "
                                                    "stroke-width=\"56\" stroke-linecap=\"round\"/>"),
    // question
    BOX_SVG(BOX_GRADIENT(
        "g", "#8d9bab",
        "#717f8f") "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"url(#g)\"/>"
                   "<path d=\"M180 196c0-46 34-78 78-78s78 30 78 72c0 58-78 62-78 118\" fill=\"none\" stroke=\"#fff\" "
                   "stroke-width=\"52\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"
                   "<circle cx=\"258\" cy=\"398\" r=\"32\" fill=\"#fff\"/>"),
    // success
    BOX_SVG(BOX_GRADIENT("g", "#77da26",
                         "#5aa51d") "<rect x=\"24\" y=\"24\" width=\"464\" height=\"464\" rx=\"96\" fill=\"url(#g)\"/>"
                                    "<path d=\"M140 262l78 78 156-168\" fill=\"none\" stroke=\"#fff\" "
                                    "stroke-width=\"56\" stroke-linecap=\"round\" "
                                    "stroke-linejoin=\"round\"/>"),
    // security
    BOX_SVG(BOX_GRADIENT(
        "g", "#9aa6b3",
        "#6c7783") "<path d=\"M256 24l200 72v140c0 124-84 214-200 252C140 450 56 360 56 236V96z\" fill=\"url(#g)\"/>"
                   "<path d=\"M256 76l148 54v108c0 94-62 164-148 196z\" fill=\"#1e88e5\"/>"),
    // password
    BOX_SVG(
        BOX_GRADIENT("g", "#ffd041", "#f5b400") "<circle cx=\"176\" cy=\"256\" r=\"120\" fill=\"url(#g)\"/><circle "
                                                "cx=\"150\" cy=\"256\" r=\"40\" fill=\"#fff\"/>"
                                                "<path d=\"M280 226h200v60h-40v60h-60v-60h-100z\" fill=\"#8a96a3\"/>"),
    // delete
    BOX_SVG(BOX_GRADIENT(
        "g", "#ef5c51",
        "#c22f24") "<rect x=\"96\" y=\"80\" width=\"320\" height=\"56\" rx=\"20\" fill=\"#c22f24\"/>"
                   "<rect x=\"206\" y=\"40\" width=\"100\" height=\"56\" rx=\"20\" fill=\"#c22f24\"/>"
                   "<path d=\"M128 160h256l-22 284c-2 22-20 36-40 36H190c-20 0-38-14-40-36z\" fill=\"url(#g)\"/>"
                   "<path d=\"M212 220v200M300 220v200\" stroke=\"#fff\" stroke-width=\"28\" "
                   "stroke-linecap=\"round\"/>"),
    // update
    BOX_SVG(BOX_GRADIENT(
        "g", "#e8ebee",
        "#c9ced4") "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"url(#g)\"/>"
                   "<path d=\"M256 110v200M170 230l86 86 86-86\" fill=\"none\" stroke=\"#fff\" stroke-width=\"52\" "
                   "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"
                   "<path d=\"M140 390h232\" stroke=\"#fff\" stroke-width=\"44\" stroke-linecap=\"round\"/>"),
    // stop
    BOX_SVG(BOX_GRADIENT("g", "#ef5c51",
                         "#c22f24") "<path d=\"M162 24h188l138 138v188L350 488H162L24 350V162z\" fill=\"url(#g)\"/>"
                                    "<rect x=\"120\" y=\"226\" width=\"272\" height=\"60\" rx=\"18\" fill=\"#fff\"/>"),
    // tip
    BOX_SVG(
        BOX_GRADIENT("g", "#ffd041",
                     "#ffc105") "<path d=\"M256 32c-92 0-160 70-160 156 0 60 32 96 60 126 18 20 30 40 30 66h140c0-26 "
                                "12-46 30-66 28-30 60-66 60-126 0-86-68-156-160-156z\" fill=\"url(#g)\"/>"
                                "<rect x=\"186\" y=\"404\" width=\"140\" height=\"36\" rx=\"14\" fill=\"#8a96a3\"/>"
                                "<rect x=\"206\" y=\"452\" width=\"100\" height=\"36\" rx=\"14\" fill=\"#8a96a3\"/>"),
    // notification
    BOX_SVG(BOX_GRADIENT("g", "#5b646e", "#3d444c") "<path d=\"M256 40c-80 0-136 60-136 140v108l-48 "
                                                    "72v28h368v-28l-48-72V180c0-80-56-140-136-140z\" fill=\"url(#g)\"/>"
                                                    "<path d=\"M204 420a52 52 0 0 0 104 0z\" fill=\"#3d444c\"/><circle "
                                                    "cx=\"380\" cy=\"110\" r=\"62\" fill=\"#ffc105\"/>"),
    // save
    BOX_SVG(BOX_GRADIENT(
        "g", "#8d9bab", "#717f8f") "<path d=\"M56 56h320l80 80v320H56z\" fill=\"url(#g)\"/><rect x=\"128\" y=\"56\" "
                                   "width=\"220\" height=\"130\" fill=\"#cfe8f7\"/>"
                                   "<rect x=\"110\" y=\"280\" width=\"292\" height=\"176\" fill=\"#fff\"/>"
                                   "<rect x=\"150\" y=\"322\" width=\"212\" height=\"26\" rx=\"8\" fill=\"#f08a24\"/>"
                                   "<rect x=\"150\" y=\"380\" width=\"150\" height=\"26\" rx=\"8\" fill=\"#f08a24\"/>"),
    // settings
    BOX_SVG(BOX_GRADIENT("g", "#4eb6f2",
                         "#1e88e5") "<path d=\"M226 24h60l12 62 40 17 52-36 42 42-36 52 17 40 62 12v60l-62 12-17 40 36 "
                                    "52-42 42-52-36-40 17-12 62h-60l-12-62-40-17-52 36-42-42 "
                                    "36-52-17-40-62-12v-60l62-12 17-40-36-52 42-42 52 36 40-17z\" fill=\"url(#g)\"/>"
                                    "<circle cx=\"256\" cy=\"256\" r=\"84\" fill=\"#8a96a3\"/><circle cx=\"256\" "
                                    "cy=\"256\" r=\"44\" fill=\"#fff\"/>"),
    // add
    BOX_SVG(BOX_GRADIENT("g", "#77da26", "#5aa51d") "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"url(#g)\"/>"
                                                    "<path d=\"M256 136v240M136 256h240\" stroke=\"#fff\" "
                                                    "stroke-width=\"56\" stroke-linecap=\"round\"/>"),
};

#undef BOX_GRADIENT
#undef BOX_SVG

} // namespace

// Kinds below bkPlain are looked up by value; bkPlain and anything above get an empty string and
// not a null pointer, so the form's constructor can build a std::string from the answer directly.
// The texts are literals that live as long as the program, so a caller must not free them and may
// keep the pointer. bkPlain has to stay behind the kinds that have a picture, since one placed
// after it would get no icon. Kind must not be negative, as it serves as the index unchanged.
const char* BoxIconSvg(TBoxKind Kind)
{
    return Kind < bkPlain ? Icons[Kind] : "";
}

} // namespace tallyra
