// The default window icon on Windows: icon 32512 of the running program at the system's icon
// size, read back as RGBA pixels; and image files decoded through the Windows Imaging Component.
#include <wincodec.h>

#include "application_impl.hpp"
#include "default_icon.hpp"

namespace lrk::window {

namespace {

using win32::ComRef;

// The pixels of an icon as RGBA rows, top to bottom.
std::optional<Icon> icon_pixels(HICON handle, int width, int height) {
  ICONINFO info{};
  // GetIconInfo hands back fresh copies of the colour and mask bitmaps, which belong to the
  // caller, so both are deleted below before any later return.
  if (!::GetIconInfo(handle, &info)) return std::nullopt;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = width;
  // A negative height asks GDI for rows from top to bottom; a positive one would give the picture
  // upside down.
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  Icon icon{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  HDC screen = ::GetDC(nullptr);
  // An icon without a colour bitmap counts as zero rows, and so ends as no icon at the check
  // below.
  const int rows = info.hbmColor != nullptr
                       ? ::GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(height),
                                     icon.rgba.data(), &format, DIB_RGB_COLORS)
                       : 0;
  ::ReleaseDC(nullptr, screen);
  if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  if (rows != height) return std::nullopt;
  // GDI writes each pixel as blue, green, red, alpha; swapping bytes 0 and 2 gives RGBA, so 10 20
  // 30 FF becomes 30 20 10 FF.
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4)
    std::swap(icon.rgba[i], icon.rgba[i + 2]);
  return icon;
}

}  // namespace

std::optional<Icon> load_default_window_icon() {
  int width = ::GetSystemMetrics(SM_CXICON);
  int height = ::GetSystemMetrics(SM_CYICON);
  // GetSystemMetrics returns 0 when it fails, and the buffer size needs positive dimensions.
  if (width < 1) width = 32;
  if (height < 1) height = 32;
  // Loaded without LR_SHARED, so this handle is owned here and destroyed once its pixels are
  // copied.
  auto* handle =
      static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512),
                                      IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  if (handle == nullptr) return std::nullopt;
  auto icon = icon_pixels(handle, width, height);
  ::DestroyIcon(handle);
  return icon;
}

// Chains WIC objects from memory stream to decoder, first frame, scaler and RGBA converter; pixels
// are computed when CopyPixels pulls them through. The image is stretched to exactly width by
// height, without keeping its proportions.
std::optional<Icon> decode_icon(std::string_view image_file, int width, int height) {
  if (image_file.empty() || width < 1 || height < 1) return std::nullopt;
  // S_FALSE, for a thread already initialised, also counts as success and needs its own
  // CoUninitialize. On failure, as when the thread has another apartment model, decoding is still
  // tried but nothing is undone.
  const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  std::optional<Icon> icon;
  {
    // The inner scope releases these references before CoUninitialize can close COM on this
    // thread.
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    ComRef<IWICBitmapScaler> scaler;
    ComRef<IWICFormatConverter> converter;
    // The stream reads the caller's bytes in place without copying them; the cast only satisfies
    // the parameter type.
    auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(image_file.data()));
    // An image the system's decoders cannot read costs only the icon.
    if (SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IWICImagingFactory,
                                     reinterpret_cast<void**>(factory.put()))) &&
        SUCCEEDED(factory->CreateStream(stream.put())) &&
        SUCCEEDED(stream->InitializeFromMemory(bytes, static_cast<DWORD>(image_file.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(
            stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())) &&
        SUCCEEDED(decoder->GetFrame(0, frame.put())) &&
        SUCCEEDED(factory->CreateBitmapScaler(scaler.put())) &&
        SUCCEEDED(scaler->Initialize(frame.get(), static_cast<UINT>(width),
                                     static_cast<UINT>(height), WICBitmapInterpolationModeFant)) &&
        SUCCEEDED(factory->CreateFormatConverter(converter.put())) &&
        SUCCEEDED(converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppRGBA,
                                        WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom))) {
      Icon out{width, height,
               std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
      // The stride is four bytes per pixel: a 32 by 32 icon has rows of 128 bytes and a buffer of
      // 4096.
      if (SUCCEEDED(converter->CopyPixels(nullptr, static_cast<UINT>(width) * 4,
                                          static_cast<UINT>(out.rgba.size()), out.rgba.data()))) {
        icon = std::move(out);
      }
    }
  }
  if (com) ::CoUninitialize();
  return icon;
}

}  // namespace lrk::window
