/*
 * Window clipping for rootless screens. Every top-level window is a native window of its own:
 * top-level windows do not clip each other, are not cut at the root's edges, and the root is
 * never shown or exposed. Inside a frame windows clip one another as in the core.
 *
 * The clip computation follows the core's own step by step (without the steps for windows
 * redirected by the Composite extension); only the treatment of the root's children differs.
 */
#include <dix-config.h>

#include "os.h"
#include "dix.h"
#include "window.h"
#include "mi.h"
#include "mivalidate.h"

#include "rootlessCommon.h"

#define HasParentRelativeBorder(w) (!(w)->borderIsPixel && HasBorder(w) && \
                                    (w)->backgroundState == ParentRelative)

static void
sendVisibility(WindowPtr pWin, int oldVis)
{
    if (oldVis != pWin->visibility &&
        ((pWin->eventMask | wOtherEventMasks(pWin)) & VisibilityChangeMask))
        SendVisibilityNotify(pWin);
}

int
RootlessShapedWindowIn(RegionPtr universe, RegionPtr bounding, BoxPtr rect, int x, int y)
{
    return miShapedWindowIn(universe, bounding, rect, x, y);
}

static void
RootlessComputeClips(WindowPtr pParent, ScreenPtr pScreen, RegionPtr universe, VTKind kind,
                     RegionPtr exposed)
{
    int dx, dy;
    RegionRec childUniverse;
    WindowPtr pChild;
    int oldVis, newVis;
    BoxRec borderSize;
    RegionRec childUnion;
    Bool overlap;
    RegionPtr borderVisible;

    /* The window's border box, clipped to the coordinate range. */
    dx = (int) pParent->drawable.x - wBorderWidth(pParent);
    borderSize.x1 = dx < -32767 ? -32767 : dx;
    dy = (int) pParent->drawable.y - wBorderWidth(pParent);
    borderSize.y1 = dy < -32767 ? -32767 : dy;
    dx = (int) pParent->drawable.x + (int) pParent->drawable.width + wBorderWidth(pParent);
    borderSize.x2 = dx > 32767 ? 32767 : dx < borderSize.x1 ? borderSize.x1 : dx;
    dy = (int) pParent->drawable.y + (int) pParent->drawable.height + wBorderWidth(pParent);
    borderSize.y2 = dy > 32767 ? 32767 : dy < borderSize.y1 ? borderSize.y1 : dy;

    oldVis = pParent->visibility;
    switch (RegionContainsRect(universe, &borderSize)) {
    case rgnIN:
        newVis = VisibilityUnobscured;
        break;
    case rgnPART:
        newVis = VisibilityPartiallyObscured;
        {
            RegionPtr pBounding = wBoundingShape(pParent);

            if (pBounding) {
                switch (RootlessShapedWindowIn(universe, pBounding, &borderSize,
                                               pParent->drawable.x, pParent->drawable.y)) {
                case rgnIN:
                    newVis = VisibilityUnobscured;
                    break;
                case rgnOUT:
                    newVis = VisibilityFullyObscured;
                    break;
                }
            }
        }
        break;
    default:
        newVis = VisibilityFullyObscured;
        break;
    }
    pParent->visibility = newVis;
    sendVisibility(pParent, oldVis);

    dx = pParent->drawable.x - pParent->valdata->before.oldAbsCorner.x;
    dy = pParent->drawable.y - pParent->valdata->before.oldAbsCorner.y;

    switch (kind) {
    case VTMap:
    case VTStack:
    case VTUnmap:
        break;
    case VTMove:
        if (oldVis == newVis &&
            (oldVis == VisibilityFullyObscured || oldVis == VisibilityUnobscured)) {
            /* A plain move: translate the clips of the whole subtree, expose nothing. */
            pChild = pParent;
            while (1) {
                if (pChild->viewable) {
                    if (pChild->visibility != VisibilityFullyObscured) {
                        RegionTranslate(&pChild->borderClip, dx, dy);
                        RegionTranslate(&pChild->clipList, dx, dy);
                        pChild->drawable.serialNumber = NEXT_SERIAL_NUMBER;
                        if (pScreen->ClipNotify)
                            pScreen->ClipNotify(pChild, dx, dy);
                    }
                    if (pChild->valdata) {
                        RegionNull(&pChild->valdata->after.borderExposed);
                        if (HasParentRelativeBorder(pChild))
                            RegionSubtract(&pChild->valdata->after.borderExposed,
                                           &pChild->borderClip, &pChild->winSize);
                        RegionNull(&pChild->valdata->after.exposed);
                    }
                    if (pChild->firstChild) {
                        pChild = pChild->firstChild;
                        continue;
                    }
                }
                while (!pChild->nextSib && pChild != pParent)
                    pChild = pChild->parent;
                if (pChild == pParent)
                    break;
                pChild = pChild->nextSib;
            }
            return;
        }
        /* fall through */
    default:
        if (dx || dy) {
            RegionTranslate(&pParent->borderClip, dx, dy);
            RegionTranslate(&pParent->clipList, dx, dy);
        }
        break;
    case VTBroken:
        RegionEmpty(&pParent->borderClip);
        RegionEmpty(&pParent->clipList);
        break;
    }

    /* The validation data is a union: read what was saved before the change first. */
    borderVisible = pParent->valdata->before.borderVisible;
    RegionNull(&pParent->valdata->after.borderExposed);
    RegionNull(&pParent->valdata->after.exposed);

    if (HasBorder(pParent)) {
        if (borderVisible) {
            RegionSubtract(exposed, universe, borderVisible);
            RegionDestroy(borderVisible);
        }
        else {
            RegionSubtract(exposed, universe, &pParent->borderClip);
        }
        if (HasParentRelativeBorder(pParent) && (dx || dy))
            RegionSubtract(&pParent->valdata->after.borderExposed, universe,
                           &pParent->winSize);
        else
            RegionSubtract(&pParent->valdata->after.borderExposed, exposed,
                           &pParent->winSize);

        RegionCopy(&pParent->borderClip, universe);
        RegionIntersect(universe, universe, &pParent->winSize);
    }
    else {
        RegionCopy(&pParent->borderClip, universe);
    }

    if ((pChild = pParent->firstChild) && pParent->mapped) {
        RegionNull(&childUniverse);
        RegionNull(&childUnion);
        if (pChild->drawable.y < pParent->lastChild->drawable.y ||
            (pChild->drawable.y == pParent->lastChild->drawable.y &&
             pChild->drawable.x < pParent->lastChild->drawable.x)) {
            for (; pChild; pChild = pChild->nextSib) {
                if (pChild->viewable)
                    RegionAppend(&childUnion, &pChild->borderSize);
            }
        }
        else {
            for (pChild = pParent->lastChild; pChild; pChild = pChild->prevSib) {
                if (pChild->viewable)
                    RegionAppend(&childUnion, &pChild->borderSize);
            }
        }
        RegionValidate(&childUnion, &overlap);

        for (pChild = pParent->firstChild; pChild; pChild = pChild->nextSib) {
            if (pChild->viewable) {
                if (pChild->valdata) {
                    RegionIntersect(&childUniverse, universe, &pChild->borderSize);
                    RootlessComputeClips(pChild, pScreen, &childUniverse, kind, exposed);
                }
                if (overlap)
                    RegionSubtract(universe, universe, &pChild->borderSize);
            }
        }
        if (!overlap)
            RegionSubtract(universe, universe, &childUnion);
        RegionUninit(&childUnion);
        RegionUninit(&childUniverse);
    }

    if (oldVis == VisibilityFullyObscured || oldVis == VisibilityNotViewable) {
        RegionCopy(&pParent->valdata->after.exposed, universe);
    }
    else if (newVis != VisibilityFullyObscured && newVis != VisibilityNotViewable) {
        RegionSubtract(&pParent->valdata->after.exposed, universe, &pParent->clipList);
    }

    /* This core keeps backing store in the Composite extension: nothing to save here. */

    {
        RegionRec tmp = pParent->clipList;

        pParent->clipList = *universe;
        *universe = tmp;
    }
    pParent->drawable.serialNumber = NEXT_SERIAL_NUMBER;
    if (pScreen->ClipNotify)
        pScreen->ClipNotify(pParent, dx, dy);
}

static void
RootlessTreeObscured(WindowPtr pParent)
{
    WindowPtr pChild = pParent;
    int oldVis;

    while (1) {
        if (pChild->viewable) {
            oldVis = pChild->visibility;
            pChild->visibility = VisibilityFullyObscured;
            sendVisibility(pChild, oldVis);
            if (pChild->firstChild) {
                pChild = pChild->firstChild;
                continue;
            }
        }
        while (!pChild->nextSib && pChild != pParent)
            pChild = pChild->parent;
        if (pChild == pParent)
            break;
        pChild = pChild->nextSib;
    }
}

/*
 * Validation of the root's children: each marked top-level window gets its own border region
 * as its universe, so no other top-level window and not the root takes anything from it. The
 * root's clip list is never recomputed and the root is never exposed.
 */
int
RootlessMiValidateTree(WindowPtr pRoot, WindowPtr pChild, VTKind kind)
{
    ScreenPtr pScreen = pRoot->drawable.pScreen;
    RegionRec childClip, exposed;
    WindowPtr pWin;

    if (pChild == NullWindow)
        pChild = pRoot->firstChild;

    RegionNull(&childClip);
    RegionNull(&exposed);

    if (RegionBroken(&pRoot->clipList) && !RegionBroken(&pRoot->borderClip)) {
        /* A broken region owns no boxes: empty it by collapsing its extents. */
        kind = VTBroken;
        pRoot->clipList.extents.x2 = pRoot->clipList.extents.x1;
        pRoot->clipList.extents.y2 = pRoot->clipList.extents.y1;
        pRoot->clipList.data = &RegionEmptyData;
    }

    for (pWin = pChild; pWin != NullWindow; pWin = pWin->nextSib) {
        if (pWin->viewable) {
            if (pWin->valdata) {
                BoxRec drawable;
                RegionRec frameRegion;

                /* Nothing is drawn beyond the frame's pixels: a window larger than its frame
                 * is clipped to it. */
                RootlessDrawableBox(pWin, &drawable);
                RegionInit(&frameRegion, &drawable, 1);
                RegionIntersect(&childClip, &pWin->borderSize, &frameRegion);
                RegionUninit(&frameRegion);
                RootlessComputeClips(pWin, pScreen, &childClip, kind, &exposed);
            }
            else if (pWin->visibility == VisibilityNotViewable) {
                RootlessTreeObscured(pWin);
            }
        }
        else if (pWin->valdata) {
            RegionEmpty(&pWin->clipList);
            if (pScreen->ClipNotify)
                pScreen->ClipNotify(pWin, 0, 0);
            RegionEmpty(&pWin->borderClip);
            pWin->valdata = NULL;
        }
    }

    RegionUninit(&childClip);

    /* Nothing of the root is ever exposed or painted. */
    if (pRoot->valdata) {
        RegionNull(&pRoot->valdata->after.exposed);
        RegionNull(&pRoot->valdata->after.borderExposed);
    }

    RegionUninit(&exposed);
    return 1;
}

int
RootlessValidateTree(WindowPtr pParent, WindowPtr pChild, VTKind kind)
{
    ScreenPtr pScreen = pParent->drawable.pScreen;
    RootlessHugeRootSave save;
    int result;

    if (!pParent->parent)
        return RootlessMiValidateTree(pParent, pChild, kind);

    RootlessHugeRootOpen(pParent, &save);
    SCREEN_UNWRAP(pScreen, ValidateTree);
    result = pScreen->ValidateTree(pParent, pChild, kind);
    SCREEN_WRAP(pScreen, ValidateTree);
    RootlessHugeRootClose(&save);
    return result;
}

Bool
RootlessMarkOverlappedWindows(WindowPtr pWin, WindowPtr pFirst, WindowPtr *ppLayerWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RootlessHugeRootSave save;
    Bool result = FALSE;

    RootlessHugeRootOpen(pWin, &save);

    if (!pWin->parent) {
        /* The root: nothing to mark. */
    }
    else if (!pWin->parent->parent) {
        /* A top-level window overlaps no other: only its own tree is revalidated. */
        if (ppLayerWin)
            *ppLayerWin = pWin;
        if (pWin == pFirst) {
            WindowPtr pChild = pWin;
            MarkWindowProcPtr MarkWindow = pScreen->MarkWindow;

            while (1) {
                if (pChild->viewable) {
                    if (RegionBroken(&pChild->winSize))
                        SetWinSize(pChild);
                    if (RegionBroken(&pChild->borderSize))
                        SetBorderSize(pChild);
                    MarkWindow(pChild);
                    if (pChild->firstChild) {
                        pChild = pChild->firstChild;
                        continue;
                    }
                }
                while (!pChild->nextSib && pChild != pWin)
                    pChild = pChild->parent;
                if (pChild == pWin)
                    break;
                pChild = pChild->nextSib;
            }
            MarkWindow(pWin->parent);
            result = TRUE;
        }
    }
    else {
        SCREEN_UNWRAP(pScreen, MarkOverlappedWindows);
        result = pScreen->MarkOverlappedWindows(pWin, pFirst, ppLayerWin);
        SCREEN_WRAP(pScreen, MarkOverlappedWindows);
    }

    RootlessHugeRootClose(&save);
    return result;
}
