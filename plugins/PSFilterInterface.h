/* The binary interface between the filter host and its plug-ins: geometry types, the filter record,
   the buffer and handle suites and the callbacks. Plain C, shared by the host and every plug-in. */
#ifndef PIXTA_PS_FILTER_INTERFACE_H
#define PIXTA_PS_FILTER_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

/* Every pointer-sized member is declared through PS_PTR(T), so that the layout can be checked with
   4-byte pointers (define PS_PTR(T) as uint32_t before including) as well as with native ones. */
#ifndef PS_PTR
#define PS_PTR(T) T
#endif

#ifdef __cplusplus
/* Defines the C binary interface shared by the host and its plug-ins: numeric types, selectors,
   result codes, geometry and pixel-map records, callback signatures, the buffer and handle suites,
   and the filter record that carries them all. The host fills a FilterRecord and the suite tables,
   then calls the plug-in's entry function with one selector at a time. The plug-in asks for tiles
   by setting the record's rectangles and calling advanceState. PS_EXTERN_C gives the entry
   function C linkage only when the header is compiled as C++. */
#define PS_EXTERN_C extern "C"
#else
#define PS_EXTERN_C
#endif

/* A four-character code as a number: PS_FOURCC('Q','V','R','B'). */
#define PS_FOURCC(a, b, c, d) \
    ((uint32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

/* C++ sees the interface in a namespace of its own, so its short names (Fixed, Handle, Ptr, ...) never
   meet the program's. */
#ifdef __cplusplus
namespace plugin_abi {
#endif

/* Marks a plug-in's entry function: exported with the C convention even from a module that is built
   with hidden visibility. */
#define PS_PLUGIN_EXPORT PS_EXTERN_C __attribute__((visibility("default")))

/* The high 16 bits hold the integer part and the low 16 bits the fraction, so 0x00018000 is 1.5. */
typedef int32_t Fixed;    /* 16.16 fixed point */
typedef uint8_t Boolean;  /* 0 false, anything else true */
typedef int16_t OSErr;
typedef uint32_t OSType;  /* four characters, the first one in the most significant byte */
typedef char* Ptr;
/* Opaque to plug-ins: they only pass these back to the suites, which treat them as block
   addresses. */
typedef struct PSHandleBlock* Handle;
typedef struct PSBufferBlock* BufferID;

/* Selectors of the entry function. */
enum {
    /* Values passed as the first argument of PSFilterEntryProc. */
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5
};

/* Result codes a plug-in or a suite routine may answer. */
enum {
    /* CheckPluginResult returns on noErr and treats userCanceledErr as a cancel. Every other
       negative code here is looked up for a message. */
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    nilHandleErr = -109,
    memWZErr = -111,
    userCanceledErr = -128,
    filterBadParameters = -30100,
    filterBadMode = -30101,
    errPlugInHostInsufficient = -30900,
    errPlugInPropertyUndefined = -30901
};

/* RGB colour mode, matching the three planes (0 to 2) that the host's tiles offer. */
enum { plugInModeRGBColor = 3 };
enum { filterCaseFlatImageWithSelection = 2 };

/* The vertical coordinate comes first, unlike MakePoint16, which takes H before V. */
typedef struct Point16 {
    int16_t v;
    int16_t h;
} Point16;

/* The bottom and right edges are exclusive: IsEmptyRect16 and the tile loops treat bottom <= top
   or right <= left as empty. */
typedef struct Rect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} Rect16;

/* 32-bit counterpart of Rect16, used by pixel maps and by DisplayPixels. */
typedef struct VRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
} VRect;

typedef struct RGBColor16 {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
} RGBColor16;

/* One byte per plane: red, green, blue, then the fourth byte. */
typedef uint8_t FilterColor[4];

typedef struct PlugInMonitor {
    Fixed gamma;
    Fixed redX, redY;
    Fixed greenX, greenY;
    Fixed blueX, blueY;
    Fixed whiteX, whiteY;
    Fixed ambient;
} PlugInMonitor;

/* A native window handle held in a pointer-sized integer, which is 4 bytes in the checked layout. */
typedef struct PlatformData {
    PS_PTR(intptr_t) hwnd;
} PlatformData;

/* DoDisplayPixels reads pixel (row, col) at baseAddr + (row - bounds.top) * rowBytes + (col -
   bounds.left) * colBytes, taking the first three bytes as red, green and blue. */
typedef struct PSPixelMap {
    int32_t version;
    VRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    PS_PTR(void*) baseAddr;
} PSPixelMap;

typedef struct ColorServicesInfo {
    int32_t infoSize;
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace;
    Boolean resultGamutInfoValid;
    Boolean resultInGamut;
    PS_PTR(void*) reservedSourceSpaceInfo;
    PS_PTR(void*) reservedResultSpaceInfo;
    int16_t colorComponents[4];
    PS_PTR(void*) reserved;
    union {
        PS_PTR(unsigned char*) pickerPrompt;
        PS_PTR(Point16*) globalGetLocation;
        int32_t specialColorID;
    } selectorParameter;
} ColorServicesInfo;

/* Callbacks, all with the C convention. */
typedef Boolean (*TestAbortProc)(void);
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef OSErr (*AdvanceStateProc)(void);
typedef OSErr (*ColorServicesProc)(ColorServicesInfo* info);
/* Draws srcRect of source at (dstRow, dstCol). The host accepts only a platformContext registered
   by a live TPSDisplayContext. */
typedef OSErr (*DisplayPixelsProc)(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                                   void* platformContext);

typedef OSErr (*AllocateBufferProc)(int32_t size, BufferID* bufferID);
typedef Ptr (*LockBufferProc)(BufferID bufferID, Boolean moveHigh);
typedef void (*UnlockBufferProc)(BufferID bufferID);
typedef void (*FreeBufferProc)(BufferID bufferID);
typedef int32_t (*BufferSpaceProc)(void);

/* numBufferProcs tells the plug-in how many routine slots follow; FillBufferProcs fills all five. */
typedef struct BufferProcs {
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    PS_PTR(AllocateBufferProc) allocateProc;
    PS_PTR(LockBufferProc) lockProc;
    PS_PTR(UnlockBufferProc) unlockProc;
    PS_PTR(FreeBufferProc) freeProc;
    PS_PTR(BufferSpaceProc) spaceProc;
} BufferProcs;

typedef Handle (*NewPIHandleProc)(int32_t size);
typedef void (*DisposePIHandleProc)(Handle h);
typedef int32_t (*GetPIHandleSizeProc)(Handle h);
typedef OSErr (*SetPIHandleSizeProc)(Handle h, int32_t newSize);
typedef Ptr (*LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void (*UnlockPIHandleProc)(Handle h);
typedef void (*RecoverSpaceProc)(int32_t size);

/* numHandleProcs counts all seven slots, including setSizeProc, which the host leaves null. */
typedef struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    PS_PTR(NewPIHandleProc) newProc;
    PS_PTR(DisposePIHandleProc) disposeProc;
    PS_PTR(GetPIHandleSizeProc) getSizeProc;
    PS_PTR(SetPIHandleSizeProc) setSizeProc; /* not offered: always null */
    PS_PTR(LockPIHandleProc) lockProc;
    PS_PTR(UnlockPIHandleProc) unlockProc;
    PS_PTR(RecoverSpaceProc) recoverSpaceProc;
} HandleProcs;

/* The version and slot counts that FillBufferProcs and FillHandleProcs write into the suite
   tables. */
enum { kCurrentBufferProcsVersion = 2, kCurrentBufferProcsCount = 5 };
enum { kCurrentHandleProcsVersion = 2, kCurrentHandleProcsCount = 7 };

/* The record the host fills before a run and the plug-in reads and writes. Comments give the byte
   offsets with 4-byte pointers; the native layout follows from the same declarations. */
typedef struct FilterRecord {
    int32_t serialNumber;                      /*   0 */
    PS_PTR(TestAbortProc) abortProc;           /*   4 */
    PS_PTR(ProgressProc) progressProc;         /*   8 */
    PS_PTR(Handle) parameters;                 /*  12 */
    Point16 imageSize;                         /*  16 */
    int16_t planes;                            /*  20 */
    Rect16 filterRect;                         /*  22 */
    RGBColor16 background;                     /*  30 */
    RGBColor16 foreground;                     /*  36 */
    int32_t maxSpace;                          /*  44 */
    int32_t bufferSpace;                       /*  48 */
    /* Set by the plug-in, together with inLoPlane and inHiPlane, before it calls advanceState. An
       empty rectangle asks for no input tile. */
    Rect16 inRect;                             /*  52 */
    int16_t inLoPlane;                         /*  60 */
    int16_t inHiPlane;                         /*  62 */
    Rect16 outRect;                            /*  64 */
    int16_t outLoPlane;                        /*  72 */
    int16_t outHiPlane;                        /*  74 */
    /* Set by the host on each advanceState to the tile's first byte, or to null when the request
       was refused. */
    PS_PTR(void*) inData;                      /*  76 */
    /* Distance between tile rows. With a reused tile this is the cached tile's row length, which
       may exceed the request's width times inColumnBytes. */
    int32_t inRowBytes;                        /*  80 */
    /* The host copies this tile back into the image, using its own record of outRect and the
       layout, before it hands out the next output tile. */
    PS_PTR(void*) outData;                     /*  84 */
    int32_t outRowBytes;                       /*  88 */
    Boolean isFloating;                        /*  92 */
    Boolean haveMask;                          /*  93 */
    /* When set and a mask exists, the write-back blends each pixel back toward the input by the
       mask value. */
    Boolean autoMask;                          /*  94 */
    /* The mask tile has one byte per sampled pixel at maskRate, with rows maskRowBytes apart; that
       row length is the clipped width. */
    Rect16 maskRect;                           /*  96 */
    PS_PTR(void*) maskData;                    /* 104 */
    int32_t maskRowBytes;                      /* 108 */
    FilterColor backColor;                     /* 112 */
    FilterColor foreColor;                     /* 116 */
    OSType hostSig;                            /* 120 */
    PS_PTR(void*) hostProc;                    /* 124 */
    int16_t imageMode;                         /* 128 */
    /* Bytes 130 and 131 are alignment padding before this 32-bit field. */
    Fixed imageHRes;                           /* 132 */
    Fixed imageVRes;                           /* 136 */
    Point16 floatCoord;                        /* 140 */
    Point16 wholeSize;                         /* 144 */
    PlugInMonitor monitor;                     /* 148 */
    PS_PTR(PlatformData*) platformData;        /* 188 */
    PS_PTR(BufferProcs*) bufferProcs;          /* 192 */
    PS_PTR(void*) resourceProcs;               /* 196 */
    PS_PTR(void*) processEvent;                /* 200 */
    PS_PTR(DisplayPixelsProc) displayPixels;   /* 204 */
    PS_PTR(HandleProcs*) handleProcs;          /* 208 */
    Boolean supportsDummyChannels;             /* 212 */
    Boolean supportsAlternateLayouts;          /* 213 */
    int16_t wantLayout;                        /* 214 */
    int16_t filterCase;                        /* 216 */
    int16_t dummyPlaneValue;                   /* 218 */
    PS_PTR(void*) premiereHook;                /* 220 */
    /* Each call refreshes inData, outData and maskData from the rectangles set just before it. */
    PS_PTR(AdvanceStateProc) advanceState;     /* 224 */
    Boolean supportsAbsolute;                  /* 228 */
    Boolean wantsAbsolute;                     /* 229 */
    PS_PTR(void*) getPropertyObsolete;         /* 232 */
    Boolean cannotUndo;                        /* 236 */
    Boolean supportsPadding;                   /* 237 */
    int16_t inputPadding;                      /* 238 */
    int16_t outputPadding;                     /* 240 */
    int16_t maskPadding;                       /* 242 */
    char samplingSupport;                      /* 244 */
    char reservedByte;                         /* 245 */
    /* A sampling step in 16.16. Only the integer part is used, and anything below 1 is treated as
       1; for example, 0x00020000 reads every second pixel of every second row. Bytes 246 and 247
       are padding before this field. */
    Fixed inputRate;                           /* 248 */
    /* Read the same way as inputRate, but for the mask tile. */
    Fixed maskRate;                            /* 252 */
    PS_PTR(ColorServicesProc) colorServices;   /* 256 */
    int16_t inLayerPlanes;                     /* 260 */
    int16_t inTransparencyMask;                /* 262 */
    int16_t inLayerMasks;                      /* 264 */
    int16_t inInvertedLayerMasks;              /* 266 */
    int16_t inNonLayerPlanes;                  /* 268 */
    int16_t outLayerPlanes;                    /* 270 */
    int16_t outTransparencyMask;               /* 272 */
    int16_t outLayerMasks;                     /* 274 */
    int16_t outInvertedLayerMasks;             /* 276 */
    int16_t outNonLayerPlanes;                 /* 278 */
    int16_t absLayerPlanes;                    /* 280 */
    int16_t absTransparencyMask;               /* 282 */
    int16_t absLayerMasks;                     /* 284 */
    int16_t absInvertedLayerMasks;             /* 286 */
    int16_t absNonLayerPlanes;                 /* 288 */
    /* Zero bytes placed before the planes in each column; negative values count as zero. The out
       fields below work the same way. */
    int16_t inPreDummyPlanes;                  /* 290 */
    int16_t inPostDummyPlanes;                 /* 292 */
    int16_t outPreDummyPlanes;                 /* 294 */
    int16_t outPostDummyPlanes;                /* 296 */
    /* Set by the host to pre + planes + post dummy bytes. Bytes 298 and 299 are padding before
       this field. */
    int32_t inColumnBytes;                     /* 300 */
    /* 1 whenever a tile is handed out, and 0 when the request was refused. */
    int32_t inPlaneBytes;                      /* 304 */
    int32_t outColumnBytes;                    /* 308 */
    int32_t outPlaneBytes;                     /* 312 */
    PS_PTR(void*) imageServicesProcs;          /* 316 */
    PS_PTR(void*) propertyProcs;               /* 320 */
    int16_t inTileHeight;                      /* 324 */
    int16_t inTileWidth;                       /* 326 */
    Point16 inTileOrigin;                      /* 328 */
    int16_t absTileHeight;                     /* 332 */
    int16_t absTileWidth;                      /* 334 */
    Point16 absTileOrigin;                     /* 336 */
    int16_t outTileHeight;                     /* 340 */
    int16_t outTileWidth;                      /* 342 */
    Point16 outTileOrigin;                     /* 344 */
    int16_t maskTileHeight;                    /* 348 */
    int16_t maskTileWidth;                     /* 350 */
    Point16 maskTileOrigin;                    /* 352 */
    PS_PTR(void*) descriptorParameters;        /* 356 */
    PS_PTR(unsigned char*) errorString;        /* 360 */
    PS_PTR(void*) channelPortProcs;            /* 364 */
    PS_PTR(void*) documentInfo;                /* 368 */
    PS_PTR(void*) sSPBasic;                    /* 372 */
    PS_PTR(void*) plugInRef;                   /* 376 */
    int32_t depth;                             /* 380 */
    PS_PTR(Handle) iCCprofileData;             /* 384 */
    int32_t iCCprofileSize;                    /* 388 */
    int32_t canUseICCProfiles;                 /* 392 */
    /* Pads the record to 452 bytes with 4-byte pointers. */
    char reserved[56];                         /* 396 .. 452 */
} FilterRecord;

/* The record passed with the about selector. */
typedef struct AboutRecord {
    PS_PTR(PlatformData*) platformData;
    PS_PTR(void*) sSPBasic;
    PS_PTR(void*) plugInRef;
    char reserved[244];
} AboutRecord;

/* The plug-in's entry function. The data slot is pointer-sized: plug-ins keep a handle or a pointer
   in it between calls. */
typedef void (*PSFilterEntryProc)(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}  /* namespace plugin_abi */
#endif

#endif
