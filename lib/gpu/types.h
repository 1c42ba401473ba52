/*
 * Holds the plain values the GPU layer passes around: bit-flag enums with generated operators,
 * format and mode enums, and descriptor structs whose member defaults are what a caller gets by
 * leaving a field out. The free functions declared here for formats and surface status are defined
 * in vk_convert.cpp. BindGroupLayoutEntry and BlendState carry static helpers that fill in only
 * the fields their case needs.
 */
#pragma once
// The value types of the GPU layer: formats, usages, descriptors and limits,
// shaped after WebGPU so that the renderer reads like any WebGPU program.
// Nothing here knows about Vulkan.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gpu {

// Marks "the rest of the buffer from the offset" in bindings and ranges.
inline constexpr uint64_t kWholeSize = ~uint64_t{0};
// Row pitch every texture-to-buffer copy must use a multiple of.
inline constexpr uint32_t kCopyBytesPerRowAlignment = 256;

// enum class has no bitwise operators of its own, so this macro adds |, & and ~ by casting through
// uint32_t. has_any is true when the two values share a bit; for example, (Vertex | CopyDst)
// shares none with Index. ~ flips all 32 bits, so ~ColorWrites::Red also sets bits above All.
#define SKORV_GPU_FLAGS(T)                                                      \
  inline constexpr T operator|(T a, T b) {                                      \
    return static_cast<T>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b)); \
  }                                                                             \
  inline constexpr T operator&(T a, T b) {                                      \
    return static_cast<T>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b)); \
  }                                                                             \
  inline constexpr T operator~(T a) {                                           \
    return static_cast<T>(~static_cast<uint32_t>(a));                           \
  }                                                                             \
  inline constexpr bool has_any(T a, T b) {                                     \
    return (static_cast<uint32_t>(a & b)) != 0;                                 \
  }

// Each usage is one bit, so descriptors combine them with |, and None is the empty set. The Vulkan
// translation adds both transfer bits to every buffer and gives MapRead and MapWrite no bit of
// their own.
enum class BufferUsage : uint32_t {
  None = 0,
  MapRead = 1 << 0,
  MapWrite = 1 << 1,
  CopySrc = 1 << 2,
  CopyDst = 1 << 3,
  Index = 1 << 4,
  Vertex = 1 << 5,
  Uniform = 1 << 6,
  Storage = 1 << 7,
};
SKORV_GPU_FLAGS(BufferUsage)

enum class TextureUsage : uint32_t {
  // RenderAttachment becomes a colour or a depth attachment in Vulkan depending on the texture's
  // format, not on a separate flag.
  None = 0,
  CopySrc = 1 << 0,
  CopyDst = 1 << 1,
  TextureBinding = 1 << 2,
  StorageBinding = 1 << 3,
  RenderAttachment = 1 << 4,
};
SKORV_GPU_FLAGS(TextureUsage)

enum class ShaderStage : uint32_t {
  // Stages combine, so a binding read by both vertex and fragment shaders uses Vertex | Fragment.
  None = 0,
  Vertex = 1 << 0,
  Fragment = 1 << 1,
  Compute = 1 << 2,
};
SKORV_GPU_FLAGS(ShaderStage)

enum class ColorWrites : uint32_t {
  None = 0,
  Red = 1 << 0,
  Green = 1 << 1,
  Blue = 1 << 2,
  Alpha = 1 << 3,
  // All equals Red | Green | Blue | Alpha, that is 1 + 2 + 4 + 8.
  All = 0xF,
};
SKORV_GPU_FLAGS(ColorWrites)

#undef SKORV_GPU_FLAGS

enum class TextureFormat {
  // Undefined is the default in descriptors and is also what from_vk_format returns for a Vulkan
  // format not listed below.
  Undefined,
  R8Unorm,
  Rgba8Unorm,
  // The two Srgb formats store the same bytes as their Unorm twins. is_srgb_format picks them out,
  // and encoded_twin maps each to its twin.
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgba16Float,
  R32Float,
  Depth32Float,
};

// Bytes one texel of a colour or depth format occupies (0 for Undefined).
uint32_t bytes_per_texel(TextureFormat format);
// True for Depth32Float only. The Vulkan translation uses this to pick the depth aspect and the
// depth attachment usage.
bool is_depth_format(TextureFormat format);
bool is_srgb_format(TextureFormat format);
// The format that reads and writes an sRGB format's stored bytes as they
// are (no decode, no encode); any other format is its own.
TextureFormat encoded_twin(TextureFormat format);
// Returns the enumerator's spelling, or "?" for a value outside the enum.
const char* format_name(TextureFormat format);

// Textures may be 1D, 2D or 3D, while views come only as D2 or D2Array.
enum class TextureDimension { D1, D2, D3 };
enum class TextureViewDimension { D2, D2Array };
// DepthOnly selects the depth plane. There is no stencil aspect, since the one depth format,
// Depth32Float, has no stencil.
enum class TextureAspect { All, DepthOnly };

// Each dimension defaults to 1, so a default Extent3d is one texel and one layer, not empty. A
// descriptor that sets only width and height therefore still gets one layer.
struct Extent3d {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
};

// Components are doubles that default to 0, so a default Color is transparent black.
struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

enum class PowerPreference { None, LowPower, HighPerformance };

enum class AdapterType { DiscreteGpu, IntegratedGpu, VirtualGpu, Cpu, Other };

struct AdapterInfo {
  std::string name;
  std::string driver;
  AdapterType device_type = AdapterType::Other;
  uint32_t vendor = 0;
  uint32_t device = 0;
};

// Device limits under their WebGPU names. The defaults are WebGPU's
// conservative default set. A device reports the limits it was asked for, not
// the hardware's, so that code tuned on one machine behaves the same on all.
struct Limits {
  uint32_t max_texture_dimension_1d = 8192;
  uint32_t max_texture_dimension_2d = 8192;
  uint32_t max_texture_dimension_3d = 2048;
  uint32_t max_texture_array_layers = 256;
  uint32_t max_bind_groups = 4;
  uint32_t max_bindings_per_bind_group = 1000;
  uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  uint32_t max_sampled_textures_per_shader_stage = 16;
  uint32_t max_samplers_per_shader_stage = 16;
  uint32_t max_storage_buffers_per_shader_stage = 8;
  uint32_t max_storage_textures_per_shader_stage = 4;
  uint32_t max_uniform_buffers_per_shader_stage = 12;
  uint32_t max_binding_array_elements_per_shader_stage = 0;
  uint32_t max_binding_array_acceleration_structure_elements_per_shader_stage = 0;
  uint64_t max_uniform_buffer_binding_size = 65536;
  uint64_t max_storage_buffer_binding_size = 134217728;
  uint32_t max_vertex_buffers = 8;
  uint64_t max_buffer_size = 268435456;
  uint32_t max_vertex_attributes = 16;
  uint32_t max_vertex_buffer_array_stride = 2048;
  uint32_t max_inter_stage_shader_variables = 16;
  // Buffer binding offsets must be multiples of these alignments. With the default 256, uniform
  // blocks packed into one buffer sit at offsets 0, 256, 512 and so on.
  uint32_t min_uniform_buffer_offset_alignment = 256;
  uint32_t min_storage_buffer_offset_alignment = 256;
  uint32_t max_color_attachments = 8;
  uint32_t max_color_attachment_bytes_per_sample = 32;
  uint32_t max_compute_workgroup_storage_size = 16384;
  uint32_t max_compute_invocations_per_workgroup = 256;
  uint32_t max_compute_workgroup_size_x = 256;
  uint32_t max_compute_workgroup_size_y = 256;
  uint32_t max_compute_workgroup_size_z = 64;
  uint32_t max_compute_workgroups_per_dimension = 65535;
  uint32_t max_immediate_size = 0;
  uint32_t max_non_sampler_bindings = 1000000;
};

// Leaving required_limits alone asks for the default set in Limits.
struct DeviceDescriptor {
  std::string label;
  Limits required_limits;
};

// A usage of None still gives a buffer that can be copied from and to, because the Vulkan
// translation always adds the transfer bits.
struct BufferDescriptor {
  std::string label;
  uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
};

enum class MapMode { Read, Write };
enum class MapState { Unmapped, Pending, Mapped };
enum class MapAsyncStatus { Success, Aborted, ValidationError };

// The defaults give a 1x1, single-mip, single-sample 2D texture with format Undefined and no
// usage.
struct TextureDescriptor {
  std::string label;
  Extent3d size;
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Undefined;
  TextureUsage usage = TextureUsage::None;
  // Other formats that views of this texture may take, such as an sRGB format's encoded_twin.
  std::vector<TextureFormat> view_formats;
};

struct TextureViewDescriptor {
  std::string label;
  TextureFormat format = TextureFormat::Undefined;  // Undefined: the texture's own
  TextureViewDimension dimension = TextureViewDimension::D2;
  TextureAspect aspect = TextureAspect::All;
  // Bases pick where the view starts. With counts of 0, a texture of 5 mips and base_mip_level 2
  // gives a view of mips 2, 3 and 4.
  uint32_t base_mip_level = 0;
  uint32_t mip_level_count = 0;  // 0: every level from the base on
  uint32_t base_array_layer = 0;
  uint32_t array_layer_count = 0;  // 0: every layer from the base on
};

enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode { Nearest, Linear };
enum class CompareFunction {
  Never,
  Less,
  Equal,
  LessEqual,
  Greater,
  NotEqual,
  GreaterEqual,
  Always
};

// The defaults clamp on all three axes and use nearest filtering for magnify, minify and mip
// selection.
struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::optional<CompareFunction> compare;
  // A value of 1 means no anisotropic filtering.
  uint16_t max_anisotropy = 1;
};

enum class BindingType { UniformBuffer, StorageBuffer, ReadOnlyStorageBuffer, Sampler, Texture };
enum class SamplerBindingType { Filtering, NonFiltering, Comparison };
enum class TextureSampleType { Float, UnfilterableFloat, Depth, Sint, Uint };

// One struct covers buffers, samplers and textures. type decides which of the later fields matter,
// and the others keep their defaults.
struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  BindingType type = BindingType::UniformBuffer;
  bool has_dynamic_offset = false;  // buffers
  uint64_t min_binding_size = 0;    // buffers; 0: no minimum
  SamplerBindingType sampler_type = SamplerBindingType::Filtering;
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  bool multisampled = false;

  // Each factory starts from a default entry and sets only binding, visibility, type and the one
  // field of its kind. For example, texture(0, Fragment, Float) keeps min_binding_size 0,
  // view_dimension D2 and multisampled false.
  static BindGroupLayoutEntry uniform_buffer(uint32_t binding, ShaderStage visibility,
                                             bool dynamic_offset = false) {
    BindGroupLayoutEntry e;
    e.binding = binding;
    e.visibility = visibility;
    e.type = BindingType::UniformBuffer;
    e.has_dynamic_offset = dynamic_offset;
    return e;
  }
  static BindGroupLayoutEntry texture(uint32_t binding, ShaderStage visibility,
                                      TextureSampleType sample_type) {
    BindGroupLayoutEntry e;
    e.binding = binding;
    e.visibility = visibility;
    e.type = BindingType::Texture;
    e.sample_type = sample_type;
    return e;
  }
  static BindGroupLayoutEntry sampler(uint32_t binding, ShaderStage visibility,
                                      SamplerBindingType sampler_type) {
    BindGroupLayoutEntry e;
    e.binding = binding;
    e.visibility = visibility;
    e.type = BindingType::Sampler;
    e.sampler_type = sampler_type;
    return e;
  }
  // Compares every field, including ones the type ignores, so two sampler entries that differ only
  // in sample_type are unequal.
  bool operator==(const BindGroupLayoutEntry&) const = default;
};

// Byte sizes, as vertex_format_size gives them, in the order listed: 4, 8, 12, 16, 4 and 4.
enum class VertexFormat {
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Unorm8x4,
};
enum class VertexStepMode { Vertex, Instance };

// offset counts bytes from the start of one buffer element, and shader_location is the input slot
// the shader reads the attribute at.
struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32;
  uint64_t offset = 0;
  uint32_t shader_location = 0;
};

// array_stride is the number of bytes between consecutive elements. A Float32x3 position at offset
// 0 plus a Unorm8x4 colour at offset 12 packs into a stride of 16.
struct VertexBufferLayout {
  uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

enum class PrimitiveTopology { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace { Ccw, Cw };
enum class CullMode { None, Front, Back };
enum class IndexFormat { Uint16, Uint32 };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  // Counter-clockwise in WebGPU's y-up clip space, as callers see it.
  FrontFace front_face = FrontFace::Ccw;
  // With the defaults, triangle lists are drawn and no faces are culled.
  CullMode cull_mode = CullMode::None;
  bool unclipped_depth = false;
};

// All zero leaves depth unbiased.
struct DepthBiasState {
  int32_t constant = 0;
  float slope_scale = 0.0f;
  float clamp = 0.0f;
};

// Stencil is always off: nothing in the game draws with it.
struct DepthStencilState {
  // By default depth is written and a fragment passes when its depth is less than the stored
  // value.
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = true;
  CompareFunction depth_compare = CompareFunction::Less;
  DepthBiasState bias;
};

struct MultisampleState {
  uint32_t count = 1;
  // ~0u has every bit set, so no sample is masked out.
  uint32_t mask = ~0u;
  bool alpha_to_coverage_enabled = false;
};

enum class BlendFactor {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOperation { Add, Subtract, ReverseSubtract, Min, Max };

// The result is src * src_factor combined with dst * dst_factor by operation. The defaults One,
// Zero and Add give the source unchanged.
struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
  // Source replaces destination, colour and alpha alike.
  static BlendState replace() { return {}; }
  // Straight alpha over: colour (a, 1 - a), alpha (1, 1 - a).
  static BlendState alpha_blending() {
    // With a source alpha of 0.25, colour becomes 0.25 * src + 0.75 * dst, and alpha becomes 0.25
    // + 0.75 * dst alpha.
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Undefined;
  std::optional<BlendState> blend;
  // All writes all four channels. A mask of None leaves the target untouched.
  ColorWrites write_mask = ColorWrites::All;
};

enum class LoadOp { Clear, Load };
enum class StoreOp { Store, Discard };

// The Vulkan translation falls back to Fifo for any value it does not list.
enum class PresentMode { Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

// What the surface said about the frame it handed out or presented.
enum class SurfaceStatus { Good, Suboptimal, Timeout, Outdated, Lost, Occluded };
// Returns the enumerator's spelling, or "?" for a value outside the enum.
const char* surface_status_name(SurfaceStatus status);

}  // namespace gpu
